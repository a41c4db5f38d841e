// What a parameter file probably meant where it reads other than written:
// the texts of the reader's lines of our own that name the cause. Each names
// only a cause that is there in the bytes; none changes what the file sets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sylvaxis {

// The line of our own after "Unknown field in SYLVAXIS.INI" and the key:
// "sylvaxis: PATH, line N: " and the key shown with every byte that is not
// printable ASCII as \xNN (a trailing blank shows between the quotes), then
// the probable cause: a byte-order mark at the start of the file, a UTF-16
// file, an LF without its CR, a blank next to the key, a capital letter, a
// key a letter or two away ("did you mean startlength?"), a line without
// "=" or without a key. `line` is the whole line as read, `lineNumber` the
// line it starts on as an editor counts them.
std::string UnknownKeyLine(std::string_view path, size_t lineNumber, std::string_view line);

// What follows "is not a number, so KEY is 0" when a number field's text is
// not a number: an LF inside it (its line's CR is missing, so the next line
// runs into the value), blanks after a number, or nothing; with the leading
// blank when there is one.
std::string NotANumberCause(std::string_view value, bool whole);

// The number of the nearest key, by edit distance, when it is near enough
// to be meant (at most two edits, and at most a third of the key); -1 when
// none is.
int NearestKey(std::string_view word);

}  // namespace sylvaxis
