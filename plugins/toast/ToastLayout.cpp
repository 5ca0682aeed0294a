/*
 * Turns a message and a style into lines and box sizes, and places the finished box in its
 * container. layoutToast wraps the text through wrapText, which splits it at line breaks and
 * passes each paragraph to wrapParagraph, and that calls breakWord for a word too wide for a line.
 * The functions keep no state, and text sizes come from the measurer, so the results are in its
 * units. toastCenter needs the toast's height, so the layout has to be done first.
 */
#include "plugins/toast/ToastLayout.h"

#include <algorithm>
#include <cmath>

namespace tsr::toast {

namespace {

// Space between the screen's edge and a toast at the top or the bottom, and the room the
// status bar takes.
constexpr double kEdgeSpace = 12;
constexpr double kStatusBarSpace = 20;

// The length of the UTF-8 sequence that starts with this byte (1 for stray bytes, so a
// broken text still moves forward).
std::size_t sequenceLength(unsigned char lead)
{
    // The tests run from the highest lead byte down: 0xE2 passes the second and gives 3, 0xC3
    // reaches the third and gives 2. ASCII and continuation bytes fall through to 1.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::size_t nextCharacter(std::string_view text, std::size_t at)
{
    // The position must be inside the text, since its byte is read. The minimum keeps a sequence
    // cut off at the end from reaching past it.
    return std::min(text.size(), at + sequenceLength(static_cast<unsigned char>(text[at])));
}

// Breaks a word wider than a line into pieces that fit, at least one character each; the
// last piece is returned to go on with.
std::string breakWord(std::string_view word, double maxWidth, const ToastTextMeasurer& measurer,
    std::vector<std::string>& lines)
{
    // With characters 1 wide and a limit of 4, "abcdefghij" adds the lines "abcd" and "efgh" and
    // returns "ij", which the caller may extend with the next word.
    std::size_t start = 0;
    while (start < word.size()) {
        // The first character is taken unmeasured, so the loop advances even when one character is
        // wider than the limit.
        std::size_t end = nextCharacter(word, start);
        while (end < word.size()) {
            const std::size_t next = nextCharacter(word, end);
            if (measurer.width(word.substr(start, next - start)) > maxWidth)
                break;
            end = next;
        }
        if (end >= word.size())
            return std::string(word.substr(start));
        lines.emplace_back(word.substr(start, end - start));
        start = end;
    }
    return {};
}

void wrapParagraph(std::string_view paragraph, double maxWidth, const ToastTextMeasurer& measurer,
    std::vector<std::string>& lines)
{
    // With characters 1 wide and a limit of 5, "aa bb cccccc" gives "aa bb", "ccccc" and "c".
    std::string line;
    // Tells a line that has not begun from one that began with an empty word; this keeps a leading
    // blank, as in " a".
    bool lineStarted = false;
    std::size_t at = 0;
    while (true) {
        const std::size_t blank = paragraph.find(' ', at);
        const std::string_view word = paragraph.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        const std::string candidate = lineStarted ? line + " " + std::string(word) : std::string(word);
        if (!lineStarted || measurer.width(candidate) <= maxWidth) {
            line = candidate;
        } else {
            lines.push_back(line);
            line = std::string(word);
        }
        lineStarted = true;
        // A line can be too wide here just when it is a single word, as joined words were measured
        // before being accepted.
        if (measurer.width(line) > maxWidth)
            line = breakWord(line, maxWidth, measurer, lines);
        if (blank == std::string_view::npos)
            break;
        at = blank + 1;
    }
    // Pushed even when empty, so a blank paragraph takes up a line.
    lines.push_back(line);
}

} // namespace

std::vector<std::string> wrapText(std::string_view text, double maxWidth, const ToastTextMeasurer& measurer)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The comparison includes the end, so "a\n" gives "a" and an empty line, and an empty text
    // gives one empty line.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view paragraph = text.substr(at, end - at);
        // Text with "\r\n" line ends would otherwise carry the "\r" into the measured line.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.remove_suffix(1);
        wrapParagraph(paragraph, maxWidth, measurer, lines);
        at = end + 1;
    }
    return lines;
}

ToastLayout layoutToast(std::string_view message, const ToastStyle& style, double containerWidth,
    double containerHeight, const ToastTextMeasurer& measurer)
{
    ToastLayout layout;
    const double maxWidth = containerWidth * kMaxTextShare;
    const double maxHeight = containerHeight * kMaxTextShare;
    if (!message.empty()) {
        layout.lines = wrapText(message, maxWidth, measurer);
        // Lines past the height the text may take are left out; one line always shows.
        const double lineHeight = measurer.lineHeight();
        std::size_t fitting = lineHeight > 0 ? static_cast<std::size_t>(std::floor(maxHeight / lineHeight)) : layout.lines.size();
        fitting = std::max<std::size_t>(1, fitting);
        if (layout.lines.size() > fitting)
            layout.lines.resize(fitting);
        double widest = 0;
        for (const auto& line : layout.lines)
            widest = std::max(widest, measurer.width(line));
        layout.textWidth = std::ceil(std::min(widest, maxWidth));
        // The inner maximum leaves the one guaranteed line its full height in a container too low
        // for it.
        layout.textHeight = std::ceil(std::min(lineHeight * static_cast<double>(layout.lines.size()), std::max(maxHeight, lineHeight)));
    }
    layout.textLeft = style.horizontalPadding;
    layout.textTop = style.verticalPadding;
    // With paddings of 16 and 12, a text 101 wide gives a box 133 wide; an empty message gives 32
    // by 24.
    layout.boxWidth = std::max(2 * style.horizontalPadding, layout.textLeft + layout.textWidth + style.horizontalPadding);
    layout.boxHeight = std::max(layout.textTop + layout.textHeight + style.verticalPadding, 2 * style.verticalPadding);
    return layout;
}

ToastPoint toastCenter(ToastPosition position, double containerWidth, double containerHeight, double toastHeight,
    double addPixelsY)
{
    // For a toast 42 high in a container 400 by 600 with no offset, the centre is (200, 53) at the
    // top, (200, 300) in the middle and (200, 547) at the bottom, which leaves 32 free at the
    // edge.
    switch (position) {
    case ToastPosition::Top:
        return { containerWidth / 2, toastHeight / 2 + addPixelsY + kEdgeSpace + kStatusBarSpace };
    case ToastPosition::Center:
        return { containerWidth / 2, containerHeight / 2 + addPixelsY };
    case ToastPosition::Bottom:
        break;
    }
    return { containerWidth / 2, containerHeight - toastHeight / 2 - kEdgeSpace - kStatusBarSpace + addPixelsY };
}

} // namespace tsr::toast
