// What an import of the parameter file would change on the device, worked
// out before anything is written, so that the operator can look at it and
// choose: the window's review dialog and varnel-cli's --dry-run and --only
// show and apply it.
//
// A change is a parameter the import would mark (settable, its value sent
// by the device, a valid value in the file) whose file value differs from
// the device's; letter case of hex digits does not count. The counts say
// what else the file holds.
//
// Errors: a file that cannot be read (or is too large) adds nothing to the
// counts. Threads: user-interface thread only, like the table.
#pragma once

#include <string>
#include <vector>

#include "params/param_table.h"

struct ImportChange {
    std::string name;         // the device's 8-bit name
    std::string deviceValue;  // hex text, as read
    std::string fileValue;    // hex text, as the import would write it
};

struct ImportReview {
    std::vector<ImportChange> changes;  // in table order
    int equal = 0;                      // valid file values the device holds already
    int notOnDevice = 0;                // keys of the file that name no device parameter
    int skipped = 0;                    // invalid values, and parameters that cannot be set
};

// The changes of an import and the count of equal values, from the tables
// alone: `asRead` is the table as the device gave it, `marked` the same
// after the file was read into it (ReadParamFile or ImportParamFile). The
// file is not read again; notOnDevice and skipped stay 0.
ImportReview ReviewImportChanges(const ParamTable& asRead, const ParamTable& marked);

// Adds to `review` the counts of what was not marked (notOnDevice,
// skipped) from one more reading of the file at `path`, a line at a time.
void CountImportFileKeys(const ParamTable& asRead, const ParamTable& marked,
                         const std::string& path, ImportReview& review);

// The whole review: ReviewImportChanges, then CountImportFileKeys.
// Each key of its [PARAM] section counts once, by its first line, as the
// import reads keys (letter case and blanks around it do not matter).
ImportReview ReviewImport(const ParamTable& asRead, const ParamTable& marked,
                          const std::string& path);

// A value as one line of text for a review: the 8-bit text conversion,
// control characters as their pictures (ValueForm::LineText).
std::string ReviewValueText(const std::string& hexValue);

// `table` is `asRead` after the file was imported into it: every entry the
// import changed goes back to `asRead`, except the changes named in
// `chosen`, which stay marked for writing. Returns how many stay.
int KeepChosenChanges(ParamTable& table, const ParamTable& asRead,
                      const std::vector<std::string>& chosen);
