// A server's connection text (a libpq URI or key=value string) as the
// journal shows it and as it accepts it. Both go through libpq's own parse
// of the text (PQconninfoParse), never through matching the text: every
// field libpq marks as secret (its display character "*": the password,
// whatever its spelling in the text, also percent-encoded) is blanked, and a
// text libpq cannot read, or whose host part ended early (a '/', '?' or '@'
// inside a user name or password makes a password a port or part of the
// database name), is not shown at all.
//
// Errors: as described per call. Threads: any.
#pragma once

#include <string>

// `connection` fit for a message: the text itself when libpq finds no
// secret in it; else its fields as key=value with each secret as "***";
// else a note that it is not shown.
std::string RedactConnection(const std::string& connection);

// Why `connection` may not be used (empty when it may): it holds a secret,
// which anyone on the machine can read in the process list, or it cannot
// be read safely. The reason never holds the text.
std::string ConnectionTextProblem(const std::string& connection);
