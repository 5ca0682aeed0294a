#pragma once

#include "base/GObjectPtr.h"
#include "base/Value.h"

#include <gio/gio.h>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

// The application's side of UnifiedPush on the session bus: it finds a distributor
// (org.unifiedpush.Distributor.<name>), registers with it under the application's bus name
// and a connection token, and serves org.unifiedpush.Connector2 (and the older Connector1)
// at /org/unifiedpush/Connector, where the distributor delivers the endpoint and the
// messages. It speaks version 2 of the distributor's interface and falls back to version 1
// when the distributor has no version 2.
//
// Endpoint changes and unregistrations are taken only from the distributor registered with
// (the owner of its bus name), so no other program on the bus can move the subscription. A
// message is taken from any sender that knows the token: it is authenticated by its
// encryption, which only holders of the subscription's secret can produce (this lets
// `tessara push-test` deliver through the same path).
//
// Main thread only (the thread whose main context was the thread default at creation).
class UnifiedPushConnector {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void unifiedPushEndpoint(const std::string& endpoint, const std::string& distributor) = 0;
        virtual void unifiedPushMessage(const Bytes& message) = 0;
        // The distributor dropped the registration (or confirmed an unregistration).
        virtual void unifiedPushUnregistered() = 0;
        // Push cannot work: no session bus, no distributor, the bus name is taken, or the
        // distributor refused; the text says which.
        virtual void unifiedPushUnavailable(const std::string& reason) = 0;
    };

    struct Options {
        // The application's bus name (its identifier); the connector makes sure it is owned.
        std::string busName;
        // The connection token (random, kept between runs).
        std::string token;
        // Shown by some distributors; at most 100 bytes.
        std::string description;
        // The distributor used last time, preferred while it is on the bus.
        std::string preferredDistributor;
        // The bus to use; the session bus when null (tests pass a private bus).
        GObjectPtr<GDBusConnection> connection;
    };

    static constexpr const char* kDistributorPrefix = "org.unifiedpush.Distributor.";
    static constexpr const char* kConnectorPath = "/org/unifiedpush/Connector";
    static constexpr std::size_t kMaximumMessageSize = 4096;

    UnifiedPushConnector(Options options, Delegate& delegate);
    ~UnifiedPushConnector();
    UnifiedPushConnector(const UnifiedPushConnector&) = delete;
    UnifiedPushConnector& operator=(const UnifiedPushConnector&) = delete;

    // Connects, serves the connector object, takes the bus name and registers. Results come
    // through the delegate on later turns of the main loop.
    void start();
    // Tells the distributor the application no longer wants messages.
    void unregister();

    // The distributor's well-known name once one was chosen.
    const std::string& distributor() const { return m_distributor; }
    // The interface version spoken with it (1 or 2; 0 before registration).
    int version() const { return m_version; }

private:
    struct Callbacks;

    void serveObject();
    void ensureBusName();
    void findDistributor();
    void chooseDistributor(std::vector<std::string> names);
    void registerWithDistributor(int version);
    void watchDistributors();
    void unavailable(const std::string& reason);
    void handleCall(const std::string& interface, const std::string& method, const std::string& sender,
        GVariant* parameters, GDBusMethodInvocation* invocation);
    bool fromDistributor(const std::string& sender) const;

    Options m_options;
    Delegate& m_delegate;
    GObjectPtr<GDBusConnection> m_connection;
    GObjectPtr<GCancellable> m_cancellable;
    std::vector<unsigned> m_registrations;
    unsigned m_nameOwnerId = 0;
    unsigned m_distributorsSubscription = 0;
    std::string m_distributor;
    std::string m_distributorOwner;
    int m_version = 0;
    bool m_waitingForDistributor = false;
    // Outstanding asynchronous calls hold this weakly, so none runs after the connector is gone.
    std::shared_ptr<UnifiedPushConnector*> m_alive;
};

} // namespace tsr
