#pragma once

#include "plugins/toast/ToastStyle.h"

#include <string>
#include <string_view>
#include <vector>

namespace tsr::toast {

enum class ToastPosition { Top, Center, Bottom };

// Measures text in the toast's font.
class ToastTextMeasurer {
public:
    virtual ~ToastTextMeasurer() = default;
    // The width of one line of text.
    virtual double width(std::string_view text) const = 0;
    // The height one line takes.
    virtual double lineHeight() const = 0;
};

// Where a toast's parts go, in its box's coordinates.
struct ToastLayout {
    std::vector<std::string> lines;
    // The text's frame: left and top are the paddings, sizes are rounded up to whole units.
    double textLeft = 0;
    double textTop = 0;
    double textWidth = 0;
    double textHeight = 0;
    double boxWidth = 0;
    double boxHeight = 0;
};

struct ToastPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ToastPoint&) const = default;
};

// Breaks text into lines no wider than maxWidth: at line breaks, and between words where a
// line would grow too wide; a word wider than the whole line is broken between characters.
// Blanks where a line is broken are dropped.
std::vector<std::string> wrapText(std::string_view text, double maxWidth, const ToastTextMeasurer& measurer);

// Lays a message out in a container of the given size: the text takes at most 80 % of the
// container's width and height (lines that do not fit in that height are left out), wrapped
// and centred, inside the paddings of the style.
ToastLayout layoutToast(std::string_view message, const ToastStyle& style, double containerWidth,
    double containerHeight, const ToastTextMeasurer& measurer);

// The centre of a toast of the given height in a container of the given size: 12 + 20 below
// the top or above the bottom, or in the middle, moved down by addPixelsY.
ToastPoint toastCenter(ToastPosition position, double containerWidth, double containerHeight, double toastHeight,
    double addPixelsY);

} // namespace tsr::toast
