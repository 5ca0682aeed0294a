#pragma once

// The messages of the byte path (core/TSRByteChannel) between the web view and its content
// process, where the web process extension (platform/gtk/webextension) offers the channel to
// the page. Shared by both sides so the names and shapes cannot drift apart.
namespace tsr::gtk::bytechannel {

// Content process to web view. "(ss)": the asking document's id (32 hexadecimal digits,
// new for every document) and the origin the document has there.
inline constexpr const char* kOpenMessage = "tessara.bytes.open";
// Content process to web view. "(sst)": the document's token, the transfer id and the size,
// with the memory file as the one descriptor of the message.
inline constexpr const char* kUploadMessage = "tessara.bytes.upload";
// Web view to content process. "(ss)": the document's id and its token.
inline constexpr const char* kTokenMessage = "tessara.bytes.token";
// Web view to content process. "(sst)": the token, the result's transfer id and the size,
// with the memory file as the one descriptor of the message.
inline constexpr const char* kResultMessage = "tessara.bytes.result";

// Only a main frame that can post to this script message handler is the bridge's page.
inline constexpr const char* kBridgeHandlerName = "tessara";
// The property of the page's window through which the bridge script claims the channel.
inline constexpr const char* kPageOfferName = "__tessaraBytes";

} // namespace tsr::gtk::bytechannel
