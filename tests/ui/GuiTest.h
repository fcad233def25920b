#pragma once

#include "ui/DarkTheme.h"
#include "ui/SharedTheme.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Runs each test with the framework's GUI side initialised (no display needed) and a dark
    theme as the default look-and-feel, as the plug-in's editor does. */
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        theme = std::make_unique<DarkTheme>();
        morvane::theme::setDefaultLookAndFeel(theme.get());
    }

    void TearDown() override
    {
        morvane::theme::setDefaultLookAndFeel(nullptr);
        theme.reset();
    }

    /** An image of the given size, filled with a colour no drawing here uses. */
    static juce::Image blankImage(int width, int height, juce::Colour fill = juce::Colour(0xFF0000FF))
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics(image).fillAll(fill);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<DarkTheme> theme;
};
