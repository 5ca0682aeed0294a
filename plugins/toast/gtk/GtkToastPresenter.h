#pragma once

#include "base/GObjectPtr.h"
#include "core/TSRPresenters.h"
#include "plugins/toast/ToastPresenter.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>

namespace tsr {

class GtkToastView;

// Toasts on the desktop: each one is a widget in the overlay that holds the web view (the
// host window's), drawn with Cairo and Pango, placed over the web view's area and faded with
// its opacity.
class GtkToastPresenter final : public ToastPresenter {
public:
    explicit GtkToastPresenter(const TSRPresenterContext& context);
    ~GtkToastPresenter() override;
    GtkToastPresenter(const GtkToastPresenter&) = delete;
    GtkToastPresenter& operator=(const GtkToastPresenter&) = delete;

    void setDelegate(ToastPresenterDelegate* delegate) override { m_delegate = delegate; }
    void show(ToastId id, const Toast& toast) override;
    void fadeOut(ToastId id) override;

    // Called by the views.
    void fadeInFinished(ToastId id);
    void tapped(ToastId id);
    void fadeOutFinished(ToastId id);

private:
    GtkWidget* webView() const;
    static gboolean onGetChildPosition(GtkOverlay*, GtkWidget*, GdkRectangle*, gpointer);

    TSRPresenterContext m_context;
    ToastPresenterDelegate* m_delegate = nullptr;
    GObjectPtr<GtkWidget> m_overlay;
    std::map<ToastId, std::unique_ptr<GtkToastView>> m_views;
};

} // namespace tsr
