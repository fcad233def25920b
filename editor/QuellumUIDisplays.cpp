#include "editor/QuellumUI.h"

namespace morvane::audio
{

// The displays and the curve editor's handlers; placeholders until they are built.

void QuellumUI::timerCallback() {}

void QuellumUI::updateAxisSettings() {}

void QuellumUI::updateCurveEditor() {}

void QuellumUI::handleDragStarted(CurveEditor*, int, CurveEditor::Handle&) {}

void QuellumUI::handleDragEnded(CurveEditor*, int, CurveEditor::Handle&) {}

void QuellumUI::handlePositionChanged(CurveEditor*, int, CurveEditor::Handle&) {}

void QuellumUI::bandDefinitionChanged(EqualizerCurveEditor*, int, EqualizerCurveEditor::BandDefinition&) {}

void QuellumUI::resetBand(EqualizerCurveEditor*, int) {}

void QuellumUI::bandGestureChange(bool, EqualizerCurveEditor*, int) {}

} // namespace morvane::audio
