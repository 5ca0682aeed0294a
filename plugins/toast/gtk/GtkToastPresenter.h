#pragma once

#include "base/GObjectPtr.h"
#include "core/TSRPresenters.h"
#include "plugins/toast/ToastPresenter.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>

namespace tsr {

class GtkToastView;

// Toasts on the desktop, drawn over the web view by the web view's own drawing: the
// presenter paints them right after WebKit has painted the page, and takes the clicks that
// land on a toast before WebKit sees them. (A widget laid over the web view in GTK 3 gets a
// window of its own, under which the web view does not paint, so it could not let the page
// show through around the rounded box, its shadow, or while it fades.) The frame of the
// newest toast that takes taps is kept on the web view as the object data
// "tsr-toast-frame" (a GdkRectangle in the web view's coordinates) for tools and tests.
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
    void fadeOutFinished(ToastId id);

private:
    GtkWidget* currentWebView() const;
    bool attach(GtkWidget* webView);
    void detach();
    // The newest toast that takes taps and holds the point, if any.
    GtkToastView* toastAt(double x, double y, ToastId* id);
    void publishFrame() const;
    static gboolean onDraw(GtkWidget*, cairo_t*, gpointer);
    static gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean onButtonRelease(GtkWidget*, GdkEventButton*, gpointer);

    TSRPresenterContext m_context;
    ToastPresenterDelegate* m_delegate = nullptr;
    GObjectPtr<GtkWidget> m_webView;
    std::map<ToastId, std::unique_ptr<GtkToastView>> m_views;
    // A press on a toast, waiting for its release.
    std::optional<ToastId> m_pressed;
    double m_pressX = 0;
    double m_pressY = 0;
};

} // namespace tsr
