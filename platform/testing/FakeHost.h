#pragma once

#include "base/Bundle.h"
#include "core/TSRHost.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPresenters.h"
#include "platform/testing/FakeWebViewEngine.h"

#include <filesystem>
#include <memory>

namespace tsr {
class TSRCommandDelegateImpl;
}

namespace tsr::testing {

// A host with a fake engine, a real command queue, command delegate and registry, for
// tests of the bridge without a window. Create with FakeHost::create().
class FakeHost final : public TSRHost {
public:
    // bundleDir may be empty (no bundle resources).
    static std::shared_ptr<FakeHost> create(const std::filesystem::path& bundleDir = {});
    ~FakeHost() override;

    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const override { return m_engine; }
    std::shared_ptr<TSRCommandQueue> commandQueue() const override { return m_queue; }
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const override;
    std::shared_ptr<TSRByteChannel> byteChannel() const override { return m_byteChannel; }
    TSRPluginRegistry& registry() override { return m_registry; }
    const TSRPresenters& presenters() const override { return m_presenters; }
    const TSRPreferences& settings() const override { return m_settings; }
    Bundle& bundle() const override { return *m_bundle; }
    std::string wwwFolderName() const override { return "www"; }
    std::string startPage() const override { return m_startPage; }
    std::string appScheme() const override { return m_appScheme; }
    void setAppScheme(const std::string& scheme) override { m_appScheme = scheme; }
    void parseSettingsWithParser(TSRXmlParserDelegate& delegate) override;

    FakeWebViewEngine& engine() { return *m_engine; }
    std::shared_ptr<FakeWebViewEngine> engineShared() { return m_engine; }
    TSRCommandDelegateImpl& delegateImpl() { return *m_delegate; }
    TSRPreferences& mutableSettings() { return m_settings; }
    // Where a test provides the fakes of the presenters its plugins ask for.
    TSRPresenters& mutablePresenters() { return m_presenters; }
    void setStartPage(std::string page) { m_startPage = std::move(page); }
    // config.xml text parsed by parseSettingsWithParser (instead of a bundle file).
    void setConfigXml(std::string xml) { m_configXml = std::move(xml); }

    // What the page does: posts one command array to the "tessara" handler.
    bool postMessage(const Value& body);

private:
    FakeHost() : m_registry(*this) { }

    std::unique_ptr<Bundle> m_bundle;
    std::shared_ptr<FakeWebViewEngine> m_engine;
    std::shared_ptr<TSRCommandQueue> m_queue;
    std::shared_ptr<TSRCommandDelegateImpl> m_delegate;
    std::shared_ptr<TSRByteChannel> m_byteChannel;
    TSRPluginRegistry m_registry;
    TSRPresenters m_presenters;
    TSRPreferences m_settings;
    std::string m_startPage = "index.html";
    std::string m_appScheme;
    std::string m_configXml = "<?xml version=\"1.0\"?><widget></widget>";
};

} // namespace tsr::testing
