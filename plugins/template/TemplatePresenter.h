#pragma once

#include <string>

namespace tsr {

// What the template plugin shows on screen: a line of text the user can see. The plugin
// owns this interface; gtk/ shows the text as the host window's title, tests use a fake.
class TemplatePresenter {
public:
    virtual ~TemplatePresenter() = default;
    // False when there is nowhere to show it (no window yet).
    virtual bool show(const std::string& text) = 0;
};

} // namespace tsr
