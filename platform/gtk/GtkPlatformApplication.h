#pragma once

#include "platform/PlatformApplication.h"
#include "base/GObjectPtr.h"

#include <gtk/gtk.h>

namespace tsr::gtk {

class GtkPlatformApplication final : public PlatformApplication {
public:
    explicit GtkPlatformApplication(PlatformApplicationOptions options);
    ~GtkPlatformApplication() override;

    int run(PlatformApplicationDelegate& delegate, const std::vector<std::string>& arguments) override;
    void quit(int status) override;
    bool isPrimaryInstance() const override;

    std::unique_ptr<PlatformWindow> createWindow() override;
    std::unique_ptr<PlatformWindow> createChildWindow(PlatformWindow& parent) override;
    std::unique_ptr<PlatformWebView> createWebView(const PlatformWebViewConfiguration& configuration) override;

    GtkApplication* application() const { return m_application.get(); }

private:
    GObjectPtr<GtkApplication> makeApplication(const char* identifier, GApplicationFlags flags);
    // Ends the run with a failure after a start-up error.
    void fail();
    void handleCommandLine(GApplicationCommandLine* commandLine);
    // An application action activated from outside: it launches the application when
    // nothing has yet (a process started by D-Bus activation), else reaches the delegate.
    void handleAction(const std::string& name, const std::string& target);
    void addActions(GtkApplication* application);

    static int onCommandLine(GApplication*, GApplicationCommandLine*, gpointer);
    static void onOpen(GApplication*, GFile** files, int count, const char* hint, gpointer);
    static void onActivate(GApplication*, gpointer);
    static void onStartup(GApplication*, gpointer);
    static void onActionActivated(GSimpleAction*, GVariant*, gpointer);
    static void onShutdown(GApplication*, gpointer);
    static void onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer);
    static gboolean onTerminationSignal(gpointer);
    // Runs the main loop until the delegate has settled, the grace time is over or a second
    // termination signal came.
    void settleBeforeTermination();
    void watchTerminationSignals();

    PlatformApplicationOptions m_options;
    GObjectPtr<GtkApplication> m_application;
    GObjectPtr<GMemoryMonitor> m_memoryMonitor;
    PlatformApplicationDelegate* m_delegate = nullptr;
    bool m_launched = false;
    bool m_failed = false;
    bool m_terminated = false;
    // Set once the application has begun to end; a termination signal then cuts the wait.
    bool m_terminating = false;
    bool m_abandonSettling = false;
    std::vector<guint> m_signalSources;
    int m_quitStatus = 0;
};

} // namespace tsr::gtk
