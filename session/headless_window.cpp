/*
 * Window messages are stored, then filtered for printing, then passed on; file actions do nothing
 * while their callback is unset.
 */
#include "session/headless_window.h"

#include "editing/param_file.h"
#include "i18n/tr.h"
#include "params/exchange_messages.h"

void CHeadlessWindow::ShowMessage(const std::string& text) {
    messages.push_back(text);
    // Matches the whole translated text, so a success message with anything added still prints
    // under quiet.
    const bool wentWell = text == Tr(kSubmittedMessage) || text == Tr(kExportDoneMessage);
    if (!muted && !(quiet && wentWell)) log.WriteLine(text);
    // Runs even for unprinted messages, so muting never hides one from the command.
    if (onMessage) onMessage(text);
}

void CHeadlessWindow::ExportParamFile() {
    if (onExport) onExport();
}

void CHeadlessWindow::ImportParamFile() {
    if (onImport) onImport();
}

void CHeadlessValueView::ShowMessage(const std::string& text) {
    ++messageCount;
    log.WriteLine(text);
}
