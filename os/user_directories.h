// The user's home and XDG base directories, resolved in one place.
//   - home: $HOME, or the password database's entry for this user when
//     HOME is unset or empty (a service, a stripped environment);
//   - an XDG base directory: the variable when it holds an absolute path;
//     a relative or empty one is ignored, as the XDG base directory rules
//     say, and the default under home is used.
// Trailing slashes are dropped ("/home/ann/" -> "/home/ann"), the root
// directory stays "/".
//
// Errors: an empty string when no home can be found at all.
// Threads: any thread; reads the environment, which nobody may change
// while it runs.
#pragma once

#include <string>

// Home directory; empty when neither HOME nor the password database names one.
std::string HomeDirectory();

// $XDG_CONFIG_HOME or ~/.config.
std::string ConfigHome();

// $XDG_STATE_HOME or ~/.local/state.
std::string StateHome();
