/*
 * Drives a PropertyEditor through its widgets and checks what reaches the PropertyContainer behind
 * it. Representations describe the rows, the editor turns them into elements with a label and a
 * control, and applying writes the values of the controls back to the container. Values are
 * normally prepared without notification, so a listener sees only what the test does afterwards.
 * Selections are sent synchronously, but triggerClick only posts a message: the queue has to be
 * emptied before the effect of a click can be read.
 */
#include "tools/common/MessagePump.h"
#include "ui/properties/ButtonRepresentation.h"
#include "ui/properties/ButtonUiElement.h"
#include "ui/properties/HeaderRepresentation.h"
#include "ui/properties/MultipleChoiceRepresentation.h"
#include "ui/properties/MultipleChoiceUiElement.h"
#include "ui/properties/PropertyEditor.h"
#include "ui/properties/TextEditorRepresentation.h"
#include "ui/properties/TextEditorUiElement.h"
#include "ui/SteelTheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using morvane::PropertyContainer;
using morvane::editing::UILanguage;

namespace
{
constexpr int tooltipsId = 0x1002;
constexpr int languageId = 0x1003;

// Counts applies and keeps the displayed changes in order, so a test can also tell that nothing
// was reported.
struct Recorder : PropertyEditor::Listener
{
    void propertiesApplied(PropertyEditor*, PropertyContainer*) override { ++applies; }
    void displayValueChanged(PropertyEditor*, int id, Variant const& value) override
    {
        // Stored as text so that values of different types fit one list; a language appears as its
        // number, such as "7".
        shown.emplace_back(id, value.toString());
    }
    int applies = 0;
    std::vector<std::pair<int, std::string>> shown;
};

std::shared_ptr<morvane::MultipleChoiceBase> tooltipsRow()
{
    return std::make_shared<morvane::MultipleChoiceRepresentation<bool>>(
        tooltipsId, "Show tooltips", std::vector<morvane::MultipleChoiceBase::Choice>{{0, "No"}, {1, "Yes"}});
}

// The choice ids are the numeric values of the enum, which is why they have a gap. A stored
// language outside these three has no item to show.
std::shared_ptr<morvane::MultipleChoiceBase> languageRow()
{
    return std::make_shared<morvane::MultipleChoiceRepresentation<UILanguage>>(
        languageId, "UI language",
        std::vector<morvane::MultipleChoiceBase::Choice>{
            {0, "English (US)"}, {1, "German (DE)"}, {7, "Japanese (JP)"}});
}

// Steps through the rows with an iterator, so it asks no random access of the container. The index
// must be below the number of rows, as nothing checks it here. A row of another kind makes the
// reference cast throw, which fails the test.
template <typename Row>
Row& rowAt(PropertyEditor& editor, size_t index)
{
    auto it = editor.getRows().begin();
    std::advance(it, index);
    return dynamic_cast<Row&>(**it);
}

class PropertyEditorTest : public testing::Test
{
protected:
    // Declared first and so destroyed last, after the container and the recorder. Editors are
    // locals of the test bodies and are gone before any of the three.
    juce::ScopedJuceInitialiser_GUI gui;
    PropertyContainer container;
    Recorder recorder;
};
} // namespace

TEST_F(PropertyEditorTest, OkAppliesAndHidesCancelHidesWithoutApplying)
{
    // The last argument turns notification off; the value is simply there when the editor is
    // built.
    container.setProperty(tooltipsId, true, false);
    PropertyEditor editor("Preferences", &container);
    editor.addListener(&recorder);
    editor.addProperty(tooltipsRow());
    editor.setVisible(true);
    auto& box = rowAt<MultipleChoiceUiElement>(editor, 0).getComboBox();
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_TRUE(editor.getOkButton().isVisible());
    EXPECT_TRUE(editor.getCancelButton().isVisible());
    EXPECT_FALSE(editor.getApplyButton().isVisible());

    // A JUCE combo box reserves id 0 for "nothing selected", so the choice with id 0 goes under a
    // substitute id.
    box.setSelectedId(MultipleChoiceUiElement::zeroChoiceItemId, juce::sendNotificationSync);
    editor.getCancelButton().triggerClick();
    quellum::tools::dispatchPendingMessages();
    EXPECT_FALSE(editor.isVisible());
    // The fallback is the opposite of the expected value, so a missing property cannot pass for a
    // kept one. The check after OK does the same with true.
    EXPECT_TRUE(container.getProperty<bool>(tooltipsId, false));
    EXPECT_EQ(recorder.applies, 0);

    // The same editor is shown again after Cancel, so this also covers reuse; the choice is made
    // anew rather than relied on from before.
    editor.setVisible(true);
    box.setSelectedId(MultipleChoiceUiElement::zeroChoiceItemId, juce::sendNotificationSync);
    editor.getOkButton().triggerClick();
    quellum::tools::dispatchPendingMessages();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(container.getProperty<bool>(tooltipsId, true));
    EXPECT_EQ(recorder.applies, 1);
}

TEST_F(PropertyEditorTest, ReturnAppliesAndEscapeClosesOnlyWithoutModifiers)
{
    struct Case
    {
        juce::KeyPress key;
        // What keyPressed returns, whether the typed 5 reaches the container, and whether the
        // editor is still showing.
        bool handled, applied, visibleAfter;
    };
    const juce::ModifierKeys none;
    for (auto const& c : {
             Case{{juce::KeyPress::returnKey, none, 0}, true, true, false},
             Case{{juce::KeyPress::escapeKey, none, 0}, true, false, false},
             Case{{juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0}, false, false, true},
             Case{{juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0}, false, false, true},
             Case{{juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0}, false, false, true},
             Case{{'a', none, 'a'}, false, false, true},
         })
    {
        // The container is shared by all passes and a Return case leaves 5 in it, so the value
        // goes back to 1 each time.
        container.setProperty(7, 1, false);
        PropertyEditor editor("Preferences", &container);
        editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(7, "Count"));
        editor.setVisible(true);
        // No change message is sent; the editor has to read the text itself when it applies.
        rowAt<TextEditorUiElement>(editor, 0).getTextEditor()->setText("5", false);
        EXPECT_EQ(editor.keyPressed(c.key, &editor), c.handled) << c.key.getTextDescription();
        EXPECT_EQ(container.getProperty<int>(7, 0), c.applied ? 5 : 1) << c.key.getTextDescription();
        EXPECT_EQ(editor.isVisible(), c.visibleAfter) << c.key.getTextDescription();
    }
}

TEST_F(PropertyEditorTest, ModalEditorEndsItsModalState)
{
    for (auto key : {juce::KeyPress::returnKey, juce::KeyPress::escapeKey})
    {
        PropertyEditor editor("Preferences", &container, PropertyEditor::modalMode);
        // Returns at once without a modal loop, and the argument leaves the keyboard focus alone.
        editor.enterModalState(false);
        ASSERT_TRUE(editor.isCurrentlyModal());
        EXPECT_TRUE(editor.keyPressed(juce::KeyPress(key), &editor));
        EXPECT_FALSE(editor.isCurrentlyModal());
    }
    PropertyEditor embedded("Embedded", &container, PropertyEditor::embeddedMode);
    embedded.setVisible(true);
    EXPECT_FALSE(embedded.getOkButton().isVisible());
    // The button is hidden but can still be triggered from code, which is how the closing path of
    // an embedded editor is reached.
    embedded.getOkButton().triggerClick();
    quellum::tools::dispatchPendingMessages();
    EXPECT_TRUE(embedded.isVisible()) << "closing an embedded editor does nothing";
}

TEST_F(PropertyEditorTest, ChoiceZeroIsListedUnderTheLargestItemIdAndReportedOnlyWhenChanged)
{
    container.setProperty(languageId, UILanguage::English, false);
    PropertyEditor editor("Preferences", &container);
    editor.addListener(&recorder);
    editor.addProperty(languageRow());
    auto& box = rowAt<MultipleChoiceUiElement>(editor, 0).getComboBox();
    ASSERT_EQ(box.getNumItems(), 3);
    // Choice 0 keeps its place at the top of the list; only its item id changes. The other choices
    // use their own ids.
    EXPECT_EQ(box.getItemId(0), 0x7FFFFFFF);
    EXPECT_EQ(box.getItemId(1), 1);
    EXPECT_EQ(box.getItemId(2), 7);
    EXPECT_EQ(box.getSelectedId(), 0x7FFFFFFF);

    // Without this the check below could pass merely because the notice was still waiting in the
    // queue.
    quellum::tools::dispatchPendingMessages(); // the asynchronous selection notice
    EXPECT_TRUE(recorder.shown.empty()) << "showing the stored value is no change";

    box.setSelectedId(7, juce::sendNotificationSync);
    // Changes are judged against the value in the container, not against the last selection. Going
    // 0, 7, 0 therefore reports only the 7, although the second step changes the box as well.
    box.setSelectedId(0x7FFFFFFF, juce::sendNotificationSync); // back to the stored English
    EXPECT_THAT(recorder.shown, testing::ElementsAre(std::make_pair(languageId, std::string("7"))));
    EXPECT_EQ(container.getProperty(languageId, UILanguage::German), UILanguage::English) << "nothing applied yet";

    box.setSelectedId(1, juce::sendNotificationSync);
    editor.apply();
    EXPECT_EQ(container.getProperty(languageId, UILanguage::English), UILanguage::German);
    // Writes zero over a non-zero value, so the substitute id has to be translated back before it
    // is stored.
    box.setSelectedId(0x7FFFFFFF, juce::sendNotificationSync);
    editor.apply();
    EXPECT_EQ(container.getProperty(languageId, UILanguage::German), UILanguage::English) << "item 0x7FFFFFFF is 0";
}

TEST_F(PropertyEditorTest, BoolChoicesMapFalseToZeroAndTrueToOne)
{
    const auto row = tooltipsRow();
    EXPECT_EQ(row->getChoiceId(&container), 0) << "absent reads as false";
    container.setProperty(tooltipsId, true, false);
    EXPECT_EQ(row->getChoiceId(&container), 1);
    // The stored type has to match: the text "true" is not parsed.
    container.setProperty(tooltipsId, std::string("true"), false);
    EXPECT_EQ(row->getChoiceId(&container), 0) << "a value of another type reads as false";
    EXPECT_FALSE(row->convertToVariant(0).get<bool>());
    EXPECT_TRUE(row->convertToVariant(1).get<bool>());
    // Any number other than zero converts to true, not just the 1 that the row offers.
    EXPECT_TRUE(row->convertToVariant(-3).get<bool>());
}

TEST_F(PropertyEditorTest, ChoiceRowThatShowsNoChoiceStoresNothing)
{
    container.setProperty(languageId, UILanguage::Italian, false); // not offered
    PropertyEditor editor("Preferences", &container);
    editor.addProperty(languageRow());
    // Id 0 is JUCE's answer for a box with no selection.
    EXPECT_EQ(rowAt<MultipleChoiceUiElement>(editor, 0).getComboBox().getSelectedId(), 0);
    // With nothing selected there is no choice to store. Writing one anyway would replace a
    // setting the user never saw in the list.
    editor.apply();
    EXPECT_EQ(container.getProperty(languageId, UILanguage::English), UILanguage::Italian);
}

// The type already in the container decides how the typed text is read, so an edit cannot turn a
// number into a string.
TEST_F(PropertyEditorTest, PropertyTextIsReadInTheStoredTypeWithoutThrowing)
{
    struct Case
    {
        Variant stored;
        juce::String text;
        Variant expected;
    };
    // Numbers are read from the start of the text and the rest is dropped: "12abc" gives 12 and "
    // -7 apples" gives -7. Text without a number gives zero, as does one out of range, such as
    // 99999999999 for an int or 1e300 for a float; "nan" counts as zero too. For a bool, "on" in
    // either case is true and other text, even "yes", is false. An enum cannot be typed in and
    // gives an empty Variant.
    const std::vector<Case> cases = {
        {12345, "12abc", 12},
        {1, "abc", 0},
        {1, "  -7 apples", -7},
        {1, "99999999999", 0},
        {1, "", 0},
        {0.5, "2.5x", 2.5},
        {0.5, "x", 0.0},
        {0.5, "1e999", 0.0},
        {0.5, "nan", 0.0},
        {0.5f, "0.25", 0.25f},
        {0.5f, "1e300", 0.0f},
        {false, "ON", true},
        {false, "on", true},
        {true, "Off", false},
        {true, "yes", false},
        {std::string("a"), juce::String::fromUTF8("h\xc3\xa9llo"), std::string("h\xc3\xa9llo")},
        {UILanguage::German, "3", Variant()},
    };
    for (auto const& c : cases)
    {
        // Overwrites the same id with a value of another type, so each case is read by the type it
        // has just stored.
        container.setProperty(1, c.stored, false);
        const Variant value = TextEditorUiElement::fromPropertyText(&container, 1, c.text);
        EXPECT_EQ(value.isEmpty(), c.expected.isEmpty()) << c.text;
        EXPECT_EQ(value.toBinary(), c.expected.toBinary()) << c.text;
        // An empty Variant holds no value whose type could be compared.
        if (!value.isEmpty() && !c.expected.isEmpty())
        {
            // Equal bytes alone do not prove that the type survived. Dereferencing inside typeid
            // gives the dynamic type of the held value, so a float that came back as something
            // else is noticed.
            EXPECT_EQ(typeid(*value.getImpl()), typeid(*c.expected.getImpl())) << c.text;
        }
    }
    // The two string classes are kept apart: a stored juce::String is read back as one, not as
    // std::string.
    container.setProperty(1, juce::String("x"), false);
    EXPECT_EQ(TextEditorUiElement::fromPropertyText(&container, 1, "typed").get<juce::String>(), "typed");
    // With no stored value there is no type to read the text in, so the result is empty.
    EXPECT_TRUE(TextEditorUiElement::fromPropertyText(&container, 99, "12").isEmpty()) << "absent";

    // The opposite direction, from value to text. On and Off are words the parser above
    // understands, while an enum or an empty value shows as nothing.
    EXPECT_EQ(TextEditorUiElement::displayText(true), "On");
    EXPECT_EQ(TextEditorUiElement::displayText(false), "Off");
    EXPECT_EQ(TextEditorUiElement::displayText(0.5), "0.5");
    EXPECT_EQ(TextEditorUiElement::displayText(12), "12");
    EXPECT_EQ(TextEditorUiElement::displayText(std::string("h\xc3\xa9llo")), juce::String::fromUTF8("h\xc3\xa9llo"));
    EXPECT_EQ(TextEditorUiElement::displayText(UILanguage::Japanese), "");
    EXPECT_EQ(TextEditorUiElement::displayText(Variant()), "");
}

TEST_F(PropertyEditorTest, ContainerChangesRefreshTheirRows)
{
    container.setProperty(5, 3, false);
    container.setProperty(languageId, UILanguage::English, false);
    PropertyEditor editor("Preferences", &container);
    editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "Count"));
    editor.addProperty(languageRow());
    auto& text = *rowAt<TextEditorUiElement>(editor, 0).getTextEditor();
    auto& box = rowAt<MultipleChoiceUiElement>(editor, 1).getComboBox();
    EXPECT_EQ(text.getText(), "3");

    // With the last argument true the container tells its listeners, and the rows take over the
    // new value before the call returns; no message has to be delivered.
    container.setProperty(5, 9, true);
    container.setProperty(languageId, UILanguage::Japanese, true);
    EXPECT_EQ(text.getText(), "9");
    EXPECT_EQ(box.getSelectedId(), 7);

    container.setProperty(5, 11, false); // stored silently: the row is not told
    EXPECT_EQ(text.getText(), "9");

    // Applying writes with notification and the rows show what was stored.
    text.setText("42abc", false);
    // The row is refreshed by the write itself: "42abc" is stored as the int 42, and the
    // notification puts "42" back into the text box.
    editor.apply();
    EXPECT_EQ(container.getProperty<int>(5, 0), 42);
    EXPECT_EQ(text.getText(), "42");
}

TEST_F(PropertyEditorTest, SuggestionRowsSelectTheMatchingItem)
{
    const std::list<std::string> sizes = {"800", "1024", "1280"};
    // The suggestions are strings but this value is an int, so the match is made on its text: 1024
    // is found at index 1.
    container.setProperty(5, 1024, false);
    container.setProperty(6, juce::String("b"), false);
    // Not among the suggestions, so it is shown as free text and no item has to match.
    container.setProperty(8, 640, false);
    PropertyEditor editor("Preferences", &container);
    editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "Width", false, sizes));
    editor.addProperty(
        std::make_shared<morvane::TextEditorRepresentation>(6, "Name", false, std::list<std::string>{"a", "b", "c"}));
    editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(8, "Height", false, sizes));
    editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(9, "Absent", false, sizes));
    EXPECT_EQ(rowAt<TextEditorUiElement>(editor, 0).getComboBox()->getSelectedItemIndex(), 1);
    EXPECT_EQ(rowAt<TextEditorUiElement>(editor, 1).getComboBox()->getSelectedItemIndex(), 1);
    EXPECT_EQ(rowAt<TextEditorUiElement>(editor, 2).getComboBox()->getText(), "640");
    EXPECT_EQ(rowAt<TextEditorUiElement>(editor, 3).getComboBox()->getText(), "");

    // Typed text counts as much as a picked suggestion. It is set without a message, so the new
    // value can only arrive through apply.
    rowAt<TextEditorUiElement>(editor, 2).getComboBox()->setText("720", juce::dontSendNotification);
    editor.apply();
    EXPECT_EQ(container.getProperty<int>(8, 0), 720);
    EXPECT_EQ(container.getProperty<int>(5, 0), 1024);
}

TEST_F(PropertyEditorTest, LayoutPlacesHeadersRowsAndSideButtons)
{
    // The callback below holds a reference to this counter, so it is declared before the editor
    // and outlives it.
    int clicks = 0;
    PropertyEditor editor("Preferences", &container, PropertyEditor::modalMode);
    // Headers and buttons stand for no property; the negative ids match nothing in the container.
    editor.addProperty(std::make_shared<morvane::HeaderRepresentation>(-1, "User Interface Settings"));
    editor.addProperty(tooltipsRow());
    editor.addProperty(std::make_shared<morvane::ButtonRepresentation>(-2, "\xef\x80\x82", [&] { ++clicks; }));
    // A button without a callback is allowed, and clicking it must simply do nothing.
    editor.addProperty(std::make_shared<morvane::ButtonRepresentation>(-3, "\xef\x80\x82", nullptr));
    editor.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, ""));
    ASSERT_EQ(editor.getRows().size(), 5u);

    auto& header = rowAt<BasePropertyUiElement>(editor, 0);
    auto& choice = rowAt<MultipleChoiceUiElement>(editor, 1);
    auto& button = rowAt<ButtonUiElement>(editor, 2);
    auto& silentButton = rowAt<ButtonUiElement>(editor, 3);
    auto& unnamed = rowAt<TextEditorUiElement>(editor, 4);
    EXPECT_EQ(header.getControlComponent(), nullptr);
    EXPECT_EQ(header.getLabelComponent()->getBounds(), juce::Rectangle<int>(16, 16, 600, 32));
    EXPECT_EQ(dynamic_cast<juce::Label*>(header.getLabelComponent())->getText(), "User Interface Settings");
    EXPECT_EQ(dynamic_cast<juce::Label*>(choice.getLabelComponent())->getText(), "Show tooltips:");
    // The header takes 16 to 48 and 8 pixels of gap follow, so this row starts at 56. The colon
    // after the name is added by the editor; the header gets none.
    EXPECT_EQ(choice.getLabelComponent()->getBounds(), juce::Rectangle<int>(16, 56, 224, 24));
    // Side buttons: each takes 32 pixels and 8 of gap from the control before it.
    EXPECT_EQ(button.getLabelComponent(), nullptr);
    // The modal editor is 600 wide with a margin of 16, so controls end at 584 and the first side
    // button starts at 584 - 32 = 552. The next ones are placed to its left, 40 pixels apart, at
    // 512 and 472.
    EXPECT_EQ(button.getControlComponent()->getBounds(), juce::Rectangle<int>(552, 56, 32, 24));
    EXPECT_EQ(silentButton.getControlComponent()->getBounds(), juce::Rectangle<int>(512, 56, 32, 24));
    // Any row without a name has no label and joins the same row.
    EXPECT_EQ(unnamed.getLabelComponent(), nullptr);
    EXPECT_EQ(unnamed.getControlComponent()->getBounds(), juce::Rectangle<int>(472, 56, 32, 24));
    // Without side buttons the box would run from 240 to 584, 344 wide. Three of them take 40
    // each, which leaves 224.
    EXPECT_EQ(choice.getComboBox().getBounds(), juce::Rectangle<int>(240, 56, 224, 24));
    // The rows end at 56 + 24 + 8 = 88, and the strip with the buttons adds 48.
    EXPECT_EQ(editor.getBounds().getHeight(), 88 + 48);

    button.getButton().triggerClick();
    silentButton.getButton().triggerClick();
    // Delivers both clicks, so the count of 1 also shows that the silent button reached no one
    // else's callback.
    quellum::tools::dispatchPendingMessages();
    EXPECT_EQ(clicks, 1);
}

TEST_F(PropertyEditorTest, AutoSizeFitsTheRowsAndPanelsKeepTheirOwnersBounds)
{
    container.setProperty(5, 1, false);
    PropertyEditor modal("Preferences", &container, PropertyEditor::modalMode);
    EXPECT_TRUE(modal.getAutoSize());
    modal.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "A"));
    // Two rows may show the same property; each takes its own 32 pixels.
    modal.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "B"));
    EXPECT_EQ(modal.getWidth(), 600);
    EXPECT_EQ(modal.getHeight(), 16 + 32 + 32 + 48);
    // The height is 128, so the buttons start 44 above the lower edge, at 84. Cancel follows at 16
    // + 96 + 8 = 120.
    EXPECT_EQ(modal.getOkButton().getBounds(), juce::Rectangle<int>(16, 128 - 44, 96, 28));
    EXPECT_EQ(modal.getCancelButton().getBounds(), juce::Rectangle<int>(120, 128 - 44, 96, 28));

    PropertyEditor embedded("Embedded", &container, PropertyEditor::embeddedMode);
    embedded.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "A"));
    // An embedded editor shows no buttons, so the 48 pixels of their strip are left out.
    EXPECT_EQ(embedded.getHeight(), 16 + 32);

    // A panel covers what its owner gives it; the rows follow its width.
    PropertyEditor panel("Preferences", &container);
    EXPECT_FALSE(panel.getAutoSize());
    // Set before the row is added, so the next check shows that adding a row does not resize a
    // panel. The control then fills 1000 - 240 - 16 = 744.
    panel.setBounds(0, 40, 1000, 500);
    panel.addProperty(std::make_shared<morvane::TextEditorRepresentation>(5, "A"));
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 40, 1000, 500));
    EXPECT_EQ(rowAt<TextEditorUiElement>(panel, 0).getControlComponent()->getBounds(),
              juce::Rectangle<int>(240, 16, 744, 24));
    EXPECT_EQ(panel.getOkButton().getY(), 500 - 44);

    // Takes effect at once, without a further row being added. Only the size changes; the position
    // given by the owner stays at (0, 40).
    panel.setAutoSize(true);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 40, 600, 16 + 32 + 48));
}

TEST_F(PropertyEditorTest, UnknownKindsMakeNoRowAndClearingRemovesChildren)
{
    // A representation whose type number the editor does not know. It has to be skipped, as does
    // the null pointer below, without leaving an empty row.
    struct Strange : morvane::BasePropertyRepresentation
    {
        using BasePropertyRepresentation::BasePropertyRepresentation;
        int getType() const override { return 9; }
    };
    PropertyEditor editor("Preferences", &container);
    // The editor has children of its own, so the rows are counted relative to this number.
    const int buttons = editor.getNumChildComponents();
    editor.addProperty(std::make_shared<Strange>(1, "Strange"));
    editor.addProperty(nullptr);
    EXPECT_TRUE(editor.getRows().empty());
    editor.addProperty(tooltipsRow());
    // One choice row adds two children, its label and its combo box.
    EXPECT_EQ(editor.getNumChildComponents(), buttons + 2);
    editor.clearProperties();
    EXPECT_EQ(editor.getNumChildComponents(), buttons);
}

TEST_F(PropertyEditorTest, DestroyedEditorNoLongerListensToTheContainer)
{
    // Compared with the count before the editor existed and not with zero, so other listeners
    // would not disturb the test.
    auto const othersListening = container.getNumListeners();
    {
        PropertyEditor editor("Preferences", &container);
        editor.addProperty(tooltipsRow());
        EXPECT_GT(container.getNumListeners(), othersListening);
    }
    EXPECT_EQ(container.getNumListeners(), othersListening);
    container.setProperty(tooltipsId, true, true); // would reach a deleted editor otherwise
}

TEST_F(PropertyEditorTest, PanelsPaintTheThemeBackgroundAndEmbeddedEditorsNothing)
{
    // Outlives the editors made in the loop, which refer to it until they are detached at the end
    // of each pass.
    SteelTheme theme;
    for (int mode : {PropertyEditor::panelMode, PropertyEditor::embeddedMode})
    {
        PropertyEditor editor("Preferences", &container, mode);
        editor.setLookAndFeel(&theme);
        editor.setSize(600, 120);
        // The flag has to agree with the painting: an opaque component must fill its whole area,
        // and an embedded one draws no background and lets its parent show through.
        EXPECT_EQ(editor.isOpaque(), mode != PropertyEditor::embeddedMode);
        // Starts out fully transparent, so an untouched pixel equals the default colour expected
        // for the embedded mode.
        juce::Image image(juce::Image::ARGB, 600, 120, true);
        {
            juce::Graphics g(image);
            // Calls paint alone, so no child component is drawn over the sampled pixel.
            editor.paint(g);
        }
        // The same coordinates are read from the texture and the image, so the texture has to
        // start at the editor's corner and be drawn unscaled.
        const auto expected =
            mode == PropertyEditor::embeddedMode ? juce::Colour() : theme.getSteelTexture().getPixelAt(5, 5);
        EXPECT_EQ(image.getPixelAt(5, 5), expected) << mode;
        editor.setLookAndFeel(nullptr);
    }
}
