#include "session/headless_window.h"

void CHeadlessWindow::ShowMessage(const std::string& text) {
    messages.push_back(text);
    if (!muted) log.WriteLine(text);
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
