#pragma once

#include "core/TSRPresenters.h"
#include "plugins/camera/LibraryPicker.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace tsr::gtk {

// The desktop's file chooser (GtkFileChooserNative: the file chooser portal where the
// desktop has one, GTK's own dialog otherwise) over the picture library, filtered to
// pictures, videos or both.
class GtkLibraryPicker final : public LibraryPicker {
public:
    explicit GtkLibraryPicker(const TSRPresenterContext& context);
    ~GtkLibraryPicker() override;

    void pick(long long mediaType, const std::filesystem::path& folder,
        CompletionHandler<void(std::optional<std::filesystem::path>)> completion) override;
    void dismiss() override;

private:
    void finish(std::optional<std::filesystem::path> file);
    static void onResponse(GtkFileChooserNative* chooser, int response, void* data);

    TSRPresenterContext m_context;
    GtkFileChooserNative* m_chooser = nullptr;
    CompletionHandler<void(std::optional<std::filesystem::path>)> m_completion;
};

} // namespace tsr::gtk
