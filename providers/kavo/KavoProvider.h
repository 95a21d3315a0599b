#pragma once

#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"
#include "framework/ProviderDelegate.h"

namespace Qel {

// The platform-id provider, "Zarne.Manageability.KAVO". Its data document is
// one "Configuration" object: the platform's 64-byte identifier as a whole
// and as its OEM and VYRN halves (hexadecimal text), the hardware generation
// and the OEM's vendor number taken from it, whether the feature is
// supported, enabled and under OS control, whether attestation is supported,
// and the refurbish counter, all asked anew from the platform-id client on
// every read. It executes GetSignature, GetCertChain and SetFeatureState.
// Value writes and events are refused by the ProviderDelegate defaults.
class KavoProvider : public ProviderDelegate {
public:
    // Takes in the three schemas through ProviderDelegate, then writes the
    // default document: the four flags, all false. The other six members
    // appear with the first refresh.
    KavoProvider(IFramework* framework, const std::string& configuration);
    ~KavoProvider() override;

    // Rewrites all ten members of "Configuration" from the firmware: platform
    // id, capabilities (asked again only if the first ask failed), feature
    // state, OS control state, refurbish counter. A failed question gives
    // false, zero bytes or 0; nothing is reported. `path` is not read.
    void UpdateData(const std::string& path) override;

    // Runs the first of GetSignature, GetCertChain and SetFeatureState that
    // is a top-level member of the command and returns the result as compact
    // text. Firmware failures and data that does not decode to 1 to 1024
    // bytes give success false with "Internal error". A DataToSign or State
    // of the wrong type, or a command value that is neither null nor an
    // object, throws the JSON library's type error (302 or 305). `path` is
    // not read.
    std::string ExecuteCommand(const std::string& path, const std::string& command) override;
};

// The factory of "Zarne.Manageability.KAVO": a KavoProvider wrapped in a
// ProviderBase that owns it, with a reference count of 0.
IProvider* CreateKavoProvider(IFramework* framework, const std::string& configuration);

}  // namespace Qel
