#pragma once

#include "platform/PlatformWindow.h"
#include "base/GObjectPtr.h"
#include "platform/gtk/GtkPlatformHeaderBar.h"

#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace tsr::gtk {

// A GTK window: the web view fills it, and the launch view, a plain coloured area, lies
// over it in an overlay.
class GtkPlatformWindow final : public PlatformWindow {
public:
    // application may be null (a window that does not keep the application running);
    // parent, when given, keeps this window above it.
    GtkPlatformWindow(GtkApplication* application, GtkWindow* parent);
    ~GtkPlatformWindow() override;
    GtkPlatformWindow(const GtkPlatformWindow&) = delete;
    GtkPlatformWindow& operator=(const GtkPlatformWindow&) = delete;

    void setDelegate(PlatformWindowDelegate* delegate) override { m_delegate = delegate; }
    void setTitle(const std::string& title) override;
    void setDefaultSize(int width, int height) override;
    void setContentView(PlatformWebView* webView) override;
    void setBackgroundColor(std::uint32_t rgba) override;
    void setContentTopInset(int pixels) override;
    int contentTopInset() const override { return m_contentTopInset; }
    PlatformHeaderBar* headerBar() override;
    void setLaunchViewColor(std::uint32_t rgba) override;
    void setLaunchViewOpacity(double opacity) override;
    double launchViewOpacity() const override { return m_launchOpacity; }
    void animateLaunchViewOpacity(double target, std::chrono::milliseconds duration, std::function<void()> done) override;
    void runPanel(const PlatformPanel& panel, PanelCompletion completion) override;
    void show() override;
    void close() override;
    bool isVisible() const override;
    void* nativeHandle() const override { return m_window.get(); }

    // The platform window that shows the widget (the window of its toplevel), or nullptr.
    static GtkPlatformWindow* forWidget(GtkWidget* widget);

private:
    void detachContent();
    void finishAnimation();
    static gboolean onAnimationTick(gpointer data);
    static gboolean onDrawCover(GtkWidget*, cairo_t*, gpointer);
    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer);
    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer);
    static void onContentAllocated(GtkWidget*, GdkRectangle*, gpointer);
    static void onDestroy(GtkWidget*, gpointer);

    GObjectPtr<GtkWidget> m_window;
    GtkWidget* m_overlay = nullptr;
    GtkWidget* m_cover = nullptr;
    GtkWidget* m_content = nullptr;
    std::unique_ptr<GtkPlatformHeaderBar> m_headerBar;
    std::string m_title;
    int m_contentTopInset = 0;
    GObjectPtr<GtkCssProvider> m_backgroundStyle;
    PlatformWindowDelegate* m_delegate = nullptr;
    bool m_destroyed = false;
    bool m_hidden = true;
    int m_contentWidth = -1;
    int m_contentHeight = -1;
    std::uint32_t m_launchColor = 0xFFFFFFFF;
    double m_launchOpacity = 0;

    guint m_animationSource = 0;
    double m_animationFrom = 0;
    double m_animationTo = 0;
    gint64 m_animationStart = 0;
    gint64 m_animationDuration = 0;
    std::function<void()> m_animationDone;
};

} // namespace tsr::gtk
