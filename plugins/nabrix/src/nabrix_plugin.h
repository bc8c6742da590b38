#pragma once

#include "clipboard_backend.h"
#include "encodable_value.h"
#include "method_result.h"
#include "plugin_registrar.h"
#include "standard_method_codec.h"

#include <memory>
#include <string>
#include <string_view>

namespace nabrix {

/// Answers "getCurrentClipboardData" on the channel "nabrix" with the richest clipboard content.
/// Keeps nothing between calls; the registrar owns the one instance of each registration.
class NabrixPlugin final : public vorlen::plugin::Plugin {
public:
    static void RegisterWithRegistrar(vorlen::plugin::PluginRegistrar* registrar);

    NabrixPlugin() = default;
    ~NabrixPlugin() override = default;

    void HandleMethodCall(const vorlen::plugin::MethodCall& call,
                          std::unique_ptr<vorlen::plugin::MethodResult> result);
    /// Answers once, always with success: the reply map or false.
    void GetCurrentClipboardData(vorlen::plugin::MethodResult& result);

    /// The reply of one reading through `backend`: the map, or false when nothing usable was found.
    static vorlen::plugin::EncodableValue ReadClipboard(ClipboardBackend& backend);
    /// The fragment between the header's StartFragment and EndFragment offsets, or the whole text.
    static std::string ExtractHtmlFragment(std::string_view html);
    /// The clipboard's text in UTF-8 (CF_UNICODETEXT first, else CF_TEXT); empty when none is readable.
    static std::string ReadPlainText(ClipboardBackend& backend);
};

}  // namespace nabrix
