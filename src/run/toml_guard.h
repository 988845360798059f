#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovask {

// A place in a board file's text where the TOML reader would test a character it cannot take.
struct UnsafeCharacter {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // from 1, in characters, as the reader counts them
  std::string what;
};

// The TOML reader (toml++ 3.3.0, as Debian ships it) asks of some characters whether they are
// whitespace, and that test reaches a point its code marks unreachable for most characters from
// U+00A1 to U+0499, from U+2C5E to U+3057 and from U+FB26 to U+FEFE: undefined behaviour. It
// asks it in four places, which this check covers:
//  - between the parts of the file: around keys, table names, '=', values and line ends, and
//    on the character after a value (is this the end of the value?);
//  - on each character of a value that starts with a digit or a sign, up to the first that
//    ends a value (a blank, a line end, ']', '}', ',' or '#'), quotes included: it looks ahead
//    that way to tell a number from a date;
//  - in advance(), of each character it reads while it records a key, outside the key's quoted
//    parts: again between the parts of the file;
//  - in a """ text, of the character after a backslash (is the backslash a line-ending one?),
//    then of the characters after a line-ending backslash up to the first that is not blank.
// It asks nothing of the characters inside any other text (nor of a quoted key's), nor of a
// comment's. Outside texts and comments TOML takes ASCII alone (bare keys, numbers, dates,
// true and false), so refusing every other character there refuses no board file the reader
// would read; after a backslash in a """ text the only one refused that it would read is a
// character that starts the next line's text after a line-ending backslash (written \uXXXX
// instead). A byte-order mark at the very start is the reader's own to skip.
//
// The first such place in `text`, if any. The text is scanned as the reader would divide it
// into texts, comments and the rest up to its first error; past a point the reader refuses
// anyway, what is found is only the reason given instead of the reader's.
std::optional<UnsafeCharacter> find_unsafe_character(std::string_view text);

}  // namespace tovask
