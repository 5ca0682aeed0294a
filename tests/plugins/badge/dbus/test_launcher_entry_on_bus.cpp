// The badge on a private session bus: the launcher-entry signal's exact arguments as a
// dock receives them, a dock that starts later, and what "permitted" answers.
#include "../../device/PluginHarness.h"
#include "../../device/dbus/PrivateBus.h"

#include "plugins/badge/APPBadge.h"
#include "plugins/badge/LauncherEntryBadge.h"

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

// Borrowed from BusEnvironment and valid only between its SetUp and TearDown. Docks connect
// through it, so none may be made outside a running test.
PrivateBus* g_bus = nullptr;

class BusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The bus must exist and both variables must be set before any test touches GLib's session
        // bus or settings, because GLib keeps the shared connection and the default settings
        // backend it first creates.
        m_bus = std::make_unique<PrivateBus>();
        g_bus = m_bus.get();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus->address().c_str(), 1);
        // The desktop's settings live in memory, so the test can turn notifications off.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    void TearDown() override
    {
        // Cleared before the bus is destroyed, so the pointer never refers to a dead object.
        g_bus = nullptr;
        m_bus.reset();
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
};

// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the environment and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// A dock: another peer on the bus that records every launcher-entry update and, when
// asked, owns the name docks own.
class Dock {
public:
    struct Update {
        std::string sender;
        std::string path;
        std::string signature;
        std::string applicationURI;
        GVariantPtr properties;
    };

    Dock()
        : m_connection(g_bus->newConnection())
    {
        // No sender and no object path are given, so updates from any peer and path are received.
        // The callback gets a raw pointer to this dock and runs from the main loop, which next()
        // drives.
        m_subscription = g_dbus_connection_signal_subscribe(m_connection.get(), nullptr, "com.canonical.Unity.LauncherEntry",
            "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onUpdate, this, nullptr);
    }
    ~Dock()
    {
        // Given back before the next test asks who owns it: a connection that is only
        // dropped lets the bus release the name whenever it notices.
        if (m_owned)
            busCall("ReleaseName");
        // The subscription holds a raw pointer to this object, so it has to end before the members
        // are destroyed.
        g_dbus_connection_signal_unsubscribe(m_connection.get(), m_subscription);
    }

    void ownName()
    {
        // A failed assertion returns from this method only, leaving m_owned false so that the
        // destructor has no name to give back.
        ASSERT_TRUE(busCall("RequestName", 0u));
        m_owned = true;
    }

    // Waits for the next update.
    std::optional<Update> next()
    {
        // Returns at once if an update is already queued; otherwise the main loop runs for up to
        // five seconds. A timeout gives nullopt, and queued updates are handed out oldest first.
        testDispatcher().runUntil([&] { return !updates.empty(); }, 5s);
        if (updates.empty())
            return std::nullopt;
        Update update = std::move(updates.front());
        updates.erase(updates.begin());
        return update;
    }

    std::vector<Update> updates;

private:
    GVariantPtr busCall(const char* method, std::optional<guint32> flags = std::nullopt)
    {
        // RequestName takes a name and flags, "(su)", while ReleaseName takes the name alone,
        // "(s)". The new variant is floating, and the call below takes it over.
        GVariant* arguments = flags ? g_variant_new("(su)", LauncherEntryBadge::kListenerName, *flags)
                                    : g_variant_new("(s)", LauncherEntryBadge::kListenerName);
        return GVariantPtr(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }

    bool m_owned = false;
    static void onUpdate(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
        GVariant* parameters, gpointer data)
    {
        Update update;
        update.sender = sender;
        update.path = path;
        update.signature = g_variant_get_type_string(parameters);
        const char* uri = nullptr;
        GVariant* properties = nullptr;
        // "&s" borrows the text from the parameters, so it is copied into the update. "@a{sv}"
        // returns a new reference, which the update then owns.
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        update.applicationURI = uri;
        update.properties.reset(properties);
        static_cast<Dock*>(data)->updates.push_back(std::move(update));
    }

    GObjectPtr<GDBusConnection> m_connection;
    unsigned m_subscription = 0;
};

std::string uniqueName(GDBusConnection* connection) { return g_dbus_connection_get_unique_name(connection); }

// A property's type and value, for example "x 7" or "b true".
std::string property(const Dock::Update& update, const char* name)
{
    GVariantPtr value(g_variant_lookup_value(update.properties.get(), name, nullptr));
    if (!value)
        return "missing";
    // FALSE leaves out type annotations, so an int64 prints as "7" and not "int64 7". The type is
    // put in front separately, giving "x 7".
    GCharPtr text(g_variant_print(value.get(), FALSE));
    return std::string(g_variant_get_type_string(value.get())) + " " + text.get();
}

class BadgeOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GLib hands out one shared session connection per process. The reference returned belongs
        // to the caller and is adopted here.
        session = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        ASSERT_TRUE(session);
        TSRPluginFactory::shared().registerClass<APPBadge>("APPBadge");
        harness.host->mutablePresenters().provide<BadgeService>([this](const TSRPresenterContext&) {
            return std::make_shared<LauncherEntryBadge>(session.get(), "org.example.device");
        });
        harness.map("Badge", "APPBadge");
    }

    Value call(const std::string& action, Value arguments = Value::array())
    {
        auto answer = harness.nextAnswer(harness.post("Badge", action, std::move(arguments)));
        EXPECT_TRUE(answer) << action;
        // Without an answer the result is an empty value, so the caller's comparison fails instead
        // of reading a missing optional.
        return answer ? answer->message : Value();
    }

    // Declared before the harness and so destroyed after it: the badge service is built with a raw
    // pointer to this connection.
    GObjectPtr<GDBusConnection> session;
    PluginHarness harness;
};

TEST_F(BadgeOnBus, SetAndClearSendTheLauncherEntryUpdate)
{
    Dock dock;
    EXPECT_EQ(call("set", Value::array({ "7" })), 7.0);
    auto update = dock.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->signature, "(sa{sv})");
    EXPECT_EQ(update->applicationURI, "application://org.example.device.desktop");
    EXPECT_EQ(property(*update, "count"), "x 7");
    EXPECT_EQ(property(*update, "count-visible"), "b true");
    EXPECT_EQ(g_variant_n_children(update->properties.get()), 2u);
    // From the application's own connection, the one docks watch.
    EXPECT_EQ(update->sender, uniqueName(session.get()));
    // The last path element is the 32-bit g_str_hash of the application URI, written in decimal.
    EXPECT_EQ(update->path, "/com/canonical/unity/launcherentry/"
            + std::to_string(g_str_hash("application://org.example.device.desktop")));

    EXPECT_EQ(call("clear"), 0.0);
    update = dock.next();
    ASSERT_TRUE(update);
    // Clearing is sent as a full update with both properties: the zero count alone does not say
    // that the badge is hidden.
    EXPECT_EQ(property(*update, "count"), "x 0");
    EXPECT_EQ(property(*update, "count-visible"), "b false");
}

TEST_F(BadgeOnBus, ADockThatStartsLaterGetsTheCountAgain)
{
    Dock dock;
    call("set", Value::array({ 5 }));
    // Takes the update caused by "set" off the queue. The next one can then only come from the
    // dock claiming its name.
    ASSERT_TRUE(dock.next());
    dock.ownName();
    auto update = dock.next();
    ASSERT_TRUE(update) << "the count was not sent again";
    EXPECT_EQ(property(*update, "count"), "x 5");
    call("clear");
}

TEST_F(BadgeOnBus, PermittedWithADockUnlessNotificationsAreOff)
{
    // No dock owns the name yet. This relies on earlier docks having released it in their
    // destructors, as the bus is shared by all tests here.
    EXPECT_EQ(call("check"), false);
    EXPECT_EQ(call("request"), false);

    Dock dock;
    dock.ownName();
    EXPECT_EQ(call("check"), true);
    EXPECT_EQ(call("request"), true);

    const std::string path = LauncherEntryBadge::notificationSettingsPath("org.example.device");
    EXPECT_EQ(path, "/org/gnome/desktop/notifications/application/org-example-device/");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because GLib aborts the process when settings are created for a schema that
    // is not installed. TRUE extends the search to parent sources.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications.application", TRUE) : nullptr;
    if (!schema)
        GTEST_SKIP() << "GNOME's notification settings schema is not installed";
    auto settings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema, nullptr, path.c_str()));
    // The settings object keeps its own reference to the schema, so the one from the lookup can
    // go.
    g_settings_schema_unref(schema);
    // The dock still owns its name, so only this setting can change the answer, and turning it
    // back on must restore it without a restart.
    g_settings_set_boolean(settings.get(), "enable", FALSE);
    EXPECT_EQ(call("check"), false);
    g_settings_set_boolean(settings.get(), "enable", TRUE);
    EXPECT_EQ(call("check"), true);
}

TEST(LauncherEntryBadge, SettingsPathFollowsGnomesRule)
{
    // Letters become lower case, dots and underscores become hyphens, and a run of hyphens shrinks
    // to one: "My_App--2" turns into "my-app-2".
    EXPECT_EQ(LauncherEntryBadge::notificationSettingsPath("Org.Example.My_App--2"),
        "/org/gnome/desktop/notifications/application/org-example-my-app-2/");
}

} // namespace
