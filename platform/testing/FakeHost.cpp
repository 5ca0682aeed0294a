/*
 * Wires a host from real bridge parts around a fake engine and takes it apart in a set order. The
 * queue and the delegate are built with a pointer to the host, so the host has to be owned by a
 * shared_ptr before they exist.
 */
#include "platform/testing/FakeHost.h"

#include "core/TSRByteChannel.h"
#include "core/TSRCommandDelegateImpl.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRXmlParser.h"

namespace tsr::testing {

std::shared_ptr<FakeHost> FakeHost::create(const std::filesystem::path& bundleDir)
{
    std::shared_ptr<FakeHost> host(new FakeHost());
    host->m_bundle = std::make_unique<Bundle>(bundleDir.empty() ? std::filesystem::path("/nonexistent-bundle") : bundleDir);
    host->m_engine = std::make_shared<FakeWebViewEngine>();
    host->m_queue = std::make_shared<TSRCommandQueue>(host);
    host->m_byteChannel = std::make_shared<TSRByteChannel>();
    host->m_delegate = std::make_shared<TSRCommandDelegateImpl>(host, host->m_queue, host->m_byteChannel);
    return host;
}

FakeHost::~FakeHost()
{
    // The queue is disposed while the registry still has its plugins. Members are destroyed after
    // this body, the registry ahead of the queue.
    m_queue->dispose();
    m_registry.disposeAll();
    m_registry.clear();
}

std::shared_ptr<TSRCommandDelegate> FakeHost::commandDelegate() const { return m_delegate; }

void FakeHost::parseSettingsWithParser(TSRXmlParserDelegate& delegate) { parseXml(m_configXml, delegate); }

bool FakeHost::postMessage(const Value& body) { return m_queue->executeMessage(body); }

} // namespace tsr::testing
