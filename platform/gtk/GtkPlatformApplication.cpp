#include "platform/gtk/GtkPlatformApplication.h"

#include "base/Log.h"
#include "base/CallbackGuard.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkPlatformWebView.h"
#include "platform/gtk/GtkPlatformWindow.h"
#include "platform/gtk/GtkWebContext.h"
#include "base/Owned.h"

#include <csignal>
#include <glib-unix.h>

namespace tsr::gtk {

std::unique_ptr<PlatformApplication> createApplication(PlatformApplicationOptions options)
{
    return std::make_unique<GtkPlatformApplication>(std::move(options));
}

GtkPlatformApplication::GtkPlatformApplication(PlatformApplicationOptions options)
    : m_options(std::move(options))
{
    GtkWebContextSettings settings;
    settings.dataDirectory = m_options.websiteDataDirectory;
    settings.cacheDirectory = m_options.websiteCacheDirectory;
    settings.readableFolders = m_options.pageReadableFolders;
    settings.sandbox = m_options.webProcessSandbox;
    GtkWebContext::configure(std::move(settings));
}

GtkPlatformApplication::~GtkPlatformApplication()
{
    for (guint source : m_signalSources)
        g_source_remove(source);
    if (m_memoryMonitor)
        g_signal_handlers_disconnect_by_data(m_memoryMonitor.get(), this);
    if (m_application)
        g_signal_handlers_disconnect_by_data(m_application.get(), this);
}

GObjectPtr<GtkApplication> GtkPlatformApplication::makeApplication(const char* identifier, GApplicationFlags flags)
{
    auto application = GObjectPtr<GtkApplication>::adopt(gtk_application_new(identifier, flags));
    // At logout the session manager (GNOME's or Xfce's) asks its clients to end before it
    // signals what is left: registered, the application ends the way closing its window
    // does, with the page's "pause" and the time to save, while its web process still runs.
    g_object_set(application.get(), "register-session", TRUE, nullptr);
    g_signal_connect(application.get(), "command-line", G_CALLBACK(onCommandLine), this);
    g_signal_connect(application.get(), "open", G_CALLBACK(onOpen), this);
    g_signal_connect(application.get(), "activate", G_CALLBACK(onActivate), this);
    g_signal_connect_after(application.get(), "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(application.get(), "shutdown", G_CALLBACK(onShutdown), this);
    addActions(application.get());
    return application;
}

void GtkPlatformApplication::addActions(GtkApplication* application)
{
    if (!m_delegate)
        return;
    for (const auto& name : m_delegate->applicationActionNames()) {
        if (!g_action_name_is_valid(name.c_str())) {
            logf("ERROR: '{}' is not a valid application action name", name);
            continue;
        }
        auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), G_VARIANT_TYPE_STRING));
        g_signal_connect(action.get(), "activate", G_CALLBACK(onActionActivated), this);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
    }
}

int GtkPlatformApplication::run(PlatformApplicationDelegate& delegate, const std::vector<std::string>& arguments)
{
    m_delegate = &delegate;
    const bool unique = m_options.unique && !m_options.identifier.empty()
        && g_application_id_is_valid(m_options.identifier.c_str());
    if (m_options.unique && !m_options.identifier.empty() && !unique)
        logf("'{}' is not a valid application identifier; running without single-instance", m_options.identifier);

    if (g_application_id_is_valid(m_options.identifier.c_str())) {
        // The window class is the application id, so the desktop matches the window to the
        // desktop entry of the same name (its StartupWMClass) on X11 as it does on Wayland.
        g_set_prgname(m_options.identifier.c_str());
    }

    // Launches go through the command line; "open" and "activate" come from the desktop
    // over D-Bus (a URL of the application's scheme opened by another program, the
    // launcher clicked while the application runs).
    const auto flags = static_cast<GApplicationFlags>(
        G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
    m_application = makeApplication(unique ? m_options.identifier.c_str() : nullptr, flags);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(m_application.get()), nullptr, &error)) {
        // Without a usable session bus the application still runs, only not as the one
        // instance of its identifier.
        logf("Running without single-instance: {}", error ? error->message : "registration failed");
        g_clear_error(&error);
        g_signal_handlers_disconnect_by_data(m_application.get(), this);
        m_application = makeApplication(
            nullptr, static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
        if (!g_application_register(G_APPLICATION(m_application.get()), nullptr, &error)) {
            logf("ERROR: cannot start the application: {}", error ? error->message : "registration failed");
            g_clear_error(&error);
            return 1;
        }
    }

    if (!g_application_get_is_remote(G_APPLICATION(m_application.get()))) {
        m_memoryMonitor = GObjectPtr<GMemoryMonitor>::adopt(g_memory_monitor_dup_default());
        if (m_memoryMonitor)
            g_signal_connect(m_memoryMonitor.get(), "low-memory-warning", G_CALLBACK(onLowMemory), this);
    }

    watchTerminationSignals();

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(m_application.get()), static_cast<int>(arguments.size()), argv.data());
    m_delegate = nullptr;
    if (m_failed)
        return 1;
    return m_quitStatus != 0 ? m_quitStatus : status;
}

void GtkPlatformApplication::quit(int status)
{
    m_quitStatus = status;
    if (m_application)
        g_application_quit(G_APPLICATION(m_application.get()));
}

void GtkPlatformApplication::fail()
{
    m_failed = true;
    if (m_application)
        g_application_quit(G_APPLICATION(m_application.get()));
}

bool GtkPlatformApplication::isPrimaryInstance() const
{
    return m_application && !g_application_get_is_remote(G_APPLICATION(m_application.get()));
}

std::unique_ptr<PlatformWindow> GtkPlatformApplication::createWindow()
{
    return std::make_unique<GtkPlatformWindow>(m_application.get(), nullptr);
}

std::unique_ptr<PlatformWindow> GtkPlatformApplication::createChildWindow(PlatformWindow& parent)
{
    return std::make_unique<GtkPlatformWindow>(m_application.get(), GTK_WINDOW(parent.nativeHandle()));
}

std::unique_ptr<PlatformWebView> GtkPlatformApplication::createWebView(const PlatformWebViewConfiguration& configuration)
{
    return std::make_unique<GtkPlatformWebView>(configuration);
}

void GtkPlatformApplication::handleCommandLine(GApplicationCommandLine* commandLine)
{
    int argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(commandLine, &argc));
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv.get()[i]);
    const std::vector<std::string> urls = m_options.urlsFromArguments ? m_options.urlsFromArguments(arguments)
                                                                      : std::vector<std::string>();
    const bool remote = g_application_command_line_get_is_remote(commandLine);

    if (!m_launched) {
        m_launched = true;
        m_delegate->applicationDidFinishLaunching();
    } else {
        m_delegate->applicationDidReceiveRemoteLaunch(arguments);
    }
    // A second launch is another program handing over its URLs.
    const std::optional<std::string> source = remote ? std::optional<std::string>(m_options.identifier) : std::nullopt;
    for (const auto& url : urls)
        m_delegate->applicationOpenURL(url, source);
}

void GtkPlatformApplication::handleAction(const std::string& name, const std::string& target)
{
    if (!m_launched) {
        // The activation started this process (the desktop launched it through D-Bus to
        // deliver the action): it is part of the launch.
        m_launched = true;
        Value options = Value::object();
        options["action"] = Value::object({ { "name", name }, { "target", target } });
        m_delegate->applicationDidFinishLaunchingWithOptions(options);
        return;
    }
    m_delegate->applicationDidActivateAction(name, target);
}

void GtkPlatformApplication::onActionActivated(GSimpleAction* action, GVariant* parameter, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    if (!self->m_delegate || !parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
        return;
    const std::string name = g_action_get_name(G_ACTION(action));
    const std::string target = g_variant_get_string(parameter, nullptr);
    const bool launching = !self->m_launched;
    try {
        self->handleAction(name, target);
        return;
    } catch (const std::exception& error) {
        logf("ERROR: {}: {}", launching ? "Terminating app due to uncaught exception" : "application action failed",
            error.what());
    } catch (...) {
        logLine(launching ? "ERROR: Terminating app due to an unknown exception" : "ERROR: application action failed");
    }
    // A launch that failed ends the application, as one from the command line does.
    if (launching)
        self->fail();
}

int GtkPlatformApplication::onCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    if (!self->m_delegate)
        return 1;
    try {
        self->handleCommandLine(commandLine);
        return 0;
    } catch (const std::exception& error) {
        // A fatal start-up problem: report it and end the application.
        logf("ERROR: Terminating app due to uncaught exception: {}", error.what());
    } catch (...) {
        logLine("ERROR: Terminating app due to an unknown exception");
    }
    self->fail();
    return 1;
}

void GtkPlatformApplication::onOpen(GApplication*, GFile** files, int count, const char*, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    guarded("open", [&] {
        if (!self->m_delegate || !self->m_launched)
            return;
        for (int i = 0; i < count; ++i) {
            // The URI exactly as the opener sent it: GIO keeps the text of a scheme it has
            // no file system for.
            GCharPtr uri(g_file_get_uri(files[i]));
            if (uri)
                self->m_delegate->applicationOpenURL(uri.get(), std::nullopt);
        }
    });
}

void GtkPlatformApplication::onStartup(GApplication*, gpointer data)
{
    // GTK's start-up sets the class from the program name with its first letter in upper
    // case; the id itself matches the desktop entry exactly.
    auto* self = static_cast<GtkPlatformApplication*>(data);
    if (g_application_id_is_valid(self->m_options.identifier.c_str()))
        gdk_set_program_class(self->m_options.identifier.c_str());
}

void GtkPlatformApplication::onActivate(GApplication*, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    guarded("activate", [&] {
        if (self->m_delegate && self->m_launched)
            self->m_delegate->applicationDidReceiveRemoteLaunch({});
    });
}

void GtkPlatformApplication::watchTerminationSignals()
{
    if (!m_signalSources.empty())
        return;
    // A terminal's Ctrl+C, a service manager's stop and the end of the session (logind
    // sends SIGTERM, a closing terminal SIGHUP) end the application the way closing its
    // window does, instead of killing it in the middle of the page's work.
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        m_signalSources.push_back(g_unix_signal_add(signal, onTerminationSignal, this));
}

gboolean GtkPlatformApplication::onTerminationSignal(gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    if (self->m_terminating) {
        // Asked again while the page finishes its work: the user insists.
        if (!self->m_abandonSettling)
            logLine("A second termination request arrived: ending without waiting for the page");
        self->m_abandonSettling = true;
        return G_SOURCE_CONTINUE;
    }
    logLine("Termination requested by a signal: the application ends");
    self->m_terminating = true;
    self->quit(0);
    return G_SOURCE_CONTINUE;
}

void GtkPlatformApplication::settleBeforeTermination()
{
    const gint64 start = g_get_monotonic_time();
    const gint64 deadline = start + std::chrono::microseconds(kTerminationGrace).count();
    // Wakes the loop regularly, so the delegate is asked again even when nothing else
    // happens.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool settled = false;
    while (!m_abandonSettling) {
        settled = true;
        guarded("termination", [&] { settled = m_delegate->applicationHasSettled(); });
        if (settled || g_get_monotonic_time() >= deadline)
            break;
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    if (!settled && !m_abandonSettling) {
        logf("The page was still busy after {} ms; the application ends anyway",
            (g_get_monotonic_time() - start) / 1000);
    }
}

void GtkPlatformApplication::onShutdown(GApplication*, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    if (self->m_terminated || !self->m_delegate || !self->m_launched)
        return;
    self->m_terminated = true;
    self->m_terminating = true;
    guarded("shutdown", [&] { self->m_delegate->applicationWillBeginTermination(); });
    self->settleBeforeTermination();
    guarded("shutdown", [&] { self->m_delegate->applicationWillTerminate(); });
}

void GtkPlatformApplication::onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer data)
{
    auto* self = static_cast<GtkPlatformApplication*>(data);
    guarded("low-memory-warning", [&] {
        if (self->m_delegate && self->m_launched)
            self->m_delegate->applicationDidReceiveMemoryWarning();
    });
}

} // namespace tsr::gtk
