/*
 * Keeps the entry texts sorted and the selection in step as ports come and go. Filling and adding
 * both insert through InsertSorted and then select the last entry, while removal looks the text up
 * and clears the selection. InsertSorted leaves m_selection alone, so its caller must set it
 * afterwards.
 */
#include "serial/discovery/port_list.h"

#include <algorithm>

#include "serial/discovery/com_ports.h"

namespace {

bool NamesPort(int number) {
    return number >= 1 && number <= kMaxComNumber;
}

}  // namespace

std::string CPortList::PortEntryText(int number) {
    return ComName(number);
}

void CPortList::FillPortList(const ProbeFunction& probe) {
    m_entries.clear();
    m_selection = -1;
    InsertSorted("");
    for (int number = kFirstProbedNumber; number <= kLastProbedNumber; ++number) {
        // An empty probe is skipped, since calling it would throw; the list then holds just the
        // empty entry.
        if (probe && probe(number)) InsertSorted(PortEntryText(number));
    }
    SelectLast();
}

int CPortList::AddPortEntry(int number) {
    if (!NamesPort(number)) return -1;
    const std::string text = PortEntryText(number);
    // With "", "COM10" and "COM2" listed, adding 1 returns 1, but the selection becomes 3, "COM2".
    int added = IndexOf(text) < 0 ? InsertSorted(text) : -1;
    SelectLast();
    return added;
}

int CPortList::RemovePortEntry(int number) {
    if (!NamesPort(number)) return -1;
    int index = IndexOf(PortEntryText(number));
    if (index < 0) return -1;
    // The entry is selected, then deleted: the selection goes with it and
    // no other entry takes its place.
    m_entries.erase(m_entries.begin() + index);
    m_selection = -1;
    return index;
}

std::string CPortList::SelectedText() const {
    return m_selection >= 0 ? m_entries[static_cast<size_t>(m_selection)] : std::string();
}

int CPortList::InsertSorted(const std::string& text) {
    // Byte order; a text equal to a listed one goes after it.
    auto place = std::upper_bound(m_entries.begin(), m_entries.end(), text);
    // Taken before the insert, which may reallocate and invalidate the iterator.
    int index = static_cast<int>(place - m_entries.begin());
    m_entries.insert(place, text);
    return index;
}

int CPortList::IndexOf(const std::string& text) const {
    auto found = std::find(m_entries.begin(), m_entries.end(), text);
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}
