// The list of ports the window offers, without the toolkit: entry texts kept
// in byte order ("" first, then "COM10" before "COM2"), and the index of the
// selected entry. The window's combo box mirrors this list after each call:
// an entry inserted at the returned index, an entry removed from it, and
// selection() as the current index (-1: nothing selected).
//
// Errors: none. Numbers outside 1..kMaxComNumber name no port and change
// nothing. Threads: the user-interface thread only (start-up and port
// notices); the object has no lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CPortList {
  public:
    // The range FillPortList probes; COM1 is left out on purpose.
    static constexpr int kFirstProbedNumber = 2;
    static constexpr int kLastProbedNumber = 49;

    // Tells whether a COM number can be opened now (ProbeSerialPort).
    using ProbeFunction = std::function<bool(int number)>;

    // The text of a port's entry: "COM<n>".
    static std::string PortEntryText(int number);

    // Starts the list afresh: the empty entry, then one entry per number of
    // kFirstProbedNumber..kLastProbedNumber the probe accepts; selects the
    // last entry (the greatest text, or the empty entry when none answered).
    void FillPortList(const ProbeFunction& probe);

    // A port arrived: adds its entry unless exactly that text is listed, then
    // selects the last entry in any case. Returns the index of the added
    // entry, -1 when nothing was added.
    int AddPortEntry(int number);

    // A port left: when exactly its text is listed, that entry is removed and
    // nothing is selected afterwards. Returns the index the entry had, -1
    // when it was not listed (the selection then stays as it was).
    int RemovePortEntry(int number);

    const std::vector<std::string>& entries() const { return m_entries; }
    int selection() const { return m_selection; }
    // The selected entry's text; empty when nothing is selected.
    std::string SelectedText() const;

  private:
    // Inserts at its place in byte order; returns the index.
    int InsertSorted(const std::string& text);
    int IndexOf(const std::string& text) const;
    void SelectLast() { m_selection = static_cast<int>(m_entries.size()) - 1; }

    std::vector<std::string> m_entries;
    int m_selection = -1;
};
