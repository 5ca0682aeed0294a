#pragma once

#include "base/GObjectPtr.h"
#include "base/Value.h"

#include <gio/gio.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsr::testing {

// A UnifiedPush distributor for tests: it owns its name on a bus, answers Register (version 2,
// version 1 or both), gives each registered application an endpoint, and delivers messages
// the test hands it to an application's connector. Its calls are dispatched in the main
// context that was the thread default when it was made. What it saw is readable from any
// thread.
class MockDistributor {
public:
    struct Options {
        std::string name = "org.unifiedpush.Distributor.test";
        bool version1 = true;
        bool version2 = true;
        // The registration's answer; a refusal carries the reason.
        std::string answer = "REGISTRATION_SUCCEEDED";
        std::string reason;
        std::string endpoint = "https://push.example.test/wpush/v2/abc";
    };
    struct Registration {
        int version = 0;
        std::string service;
        std::string token;
        std::string description;
    };

    MockDistributor(GObjectPtr<GDBusConnection> connection, Options options);
    ~MockDistributor();

    bool owned() const { return m_owned; }
    std::vector<Registration> registrations() const;
    std::vector<std::string> unregistrations() const;
    // The ids applications answered messages with (their acknowledgements).
    std::vector<std::string> acknowledgements() const;
    int deliveriesAnswered() const;

    // Calls the application's connector (version 2 unless told otherwise).
    void deliver(const std::string& service, const std::string& token, const Bytes& message, const std::string& id = {},
        int version = 2);
    void sendEndpoint(const std::string& service, const std::string& token, const std::string& endpoint, int version = 2);
    void sendUnregistered(const std::string& service, const std::string& token, int version = 2);

    GDBusConnection* connection() const { return m_connection.get(); }

private:
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
        GDBusMethodInvocation*, gpointer);
    static void delivered(GObject*, GAsyncResult*, gpointer);
    void callConnector(const std::string& service, int version, const char* method, GVariant* parameters, bool recordAnswer);

    GObjectPtr<GDBusConnection> m_connection;
    Options m_options;
    std::vector<unsigned> m_registrations;
    bool m_owned = false;
    mutable std::mutex m_mutex;
    std::vector<Registration> m_seen;
    std::vector<std::string> m_unregistrations;
    std::vector<std::string> m_acknowledgements;
    int m_answered = 0;
    std::shared_ptr<MockDistributor*> m_alive;
};

// A connection's unique name is the sender other programs see.
std::string uniqueName(GDBusConnection* connection);

} // namespace tsr::testing
