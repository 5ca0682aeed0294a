#pragma once

#include "base/GObjectPtr.h"
#include "platform/PlatformHeaderBar.h"

#include <gtk/gtk.h>
#include <string>

namespace tsr::gtk {

// A GtkHeaderBar with the window's title, in an event box that catches clicks, laid over
// the window's content in its overlay. Made by GtkPlatformWindow.
class GtkPlatformHeaderBar final : public PlatformHeaderBar {
public:
    // Adds itself to the overlay, under the overlay children already there (the launch
    // cover stays on top).
    GtkPlatformHeaderBar(GtkOverlay* overlay, const std::string& title);
    ~GtkPlatformHeaderBar() override;
    GtkPlatformHeaderBar(const GtkPlatformHeaderBar&) = delete;
    GtkPlatformHeaderBar& operator=(const GtkPlatformHeaderBar&) = delete;

    void setDelegate(PlatformHeaderBarDelegate* delegate) override { m_delegate = delegate; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return m_visible; }
    int height() const override;
    void setBackgroundColor(std::optional<std::uint32_t> rgba) override;
    void setStyle(PlatformHeaderBarStyle style) override;

    void setTitle(const std::string& title);
    // The window's widgets are going away with it; do not touch them any more.
    void windowDestroyed() { m_destroyed = true; }
    GtkWidget* widget() const { return m_box.get(); }

private:
    void updateStyle();
    static gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean onButtonRelease(GtkWidget*, GdkEventButton*, gpointer);
    static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);

    GObjectPtr<GtkWidget> m_box;
    GtkWidget* m_bar = nullptr;
    GObjectPtr<GtkCssProvider> m_css;
    std::string m_name;
    PlatformHeaderBarDelegate* m_delegate = nullptr;
    std::optional<std::uint32_t> m_background;
    PlatformHeaderBarStyle m_style = PlatformHeaderBarStyle::DarkContent;
    bool m_visible = true;
    bool m_destroyed = false;
    bool m_pressed = false;
    double m_pressX = 0;
    double m_pressY = 0;
    int m_allocatedHeight = -1;
};

} // namespace tsr::gtk
