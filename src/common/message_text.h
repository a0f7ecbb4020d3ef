// Message texts made to fit the 800 x 600 screen whole: a message box's lines and an
// alert's rows, broken between words (inside a word only where it alone is too wide),
// nothing left out.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The widest line of a message box, in characters. xmessage's default font (6 pixels a
// character) shows about 90 across an 800-pixel screen before it cuts the line off;
// 60 leaves room for a wider font.
constexpr int MESSAGE_BOX_COLUMNS = 60;

// Splits `text` into lines no wider than `width`, as `measure` gives a line's width.
// The line ends already in `text` are kept, and a line that fits stays as it is;
// a longer one is broken at spaces (the spaces at a break dropped) and a word wider than
// `width` by itself is broken inside it (each piece at least one character). Every
// word of `text` is in the result, in order.
std::vector<std::string> wrap_lines(const std::string &text, int width,
                                    const std::function<int(const std::string &)> &measure);

// `text` for a message box: wrapped at MESSAGE_BOX_COLUMNS characters, the lines joined
// with '\n'. A text that fits is returned as it is.
std::string message_box_text(const std::string &text);
