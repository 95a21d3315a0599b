// qel-host: our host as a command-line program. It loads one provider
// plug-in, drives it in the host's calling order (ProviderApiCreate,
// GetManifest, CreateInstance, AddRef, one operation, Release,
// ProviderApiDestroy) and prints the operation's text on standard output.
//
//   qel-host [--config JSON] [--platform FILE] PLUGIN COMMAND [ARGS]
//
// --platform exists only in builds with a simulated platform. Arguments and
// output are UTF-8 text on every system.
//
// Exit codes: 0 success; 1 the operation failed (its exception's class, code
// and message on standard error); 2 usage error.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/FailureReport.h"
#include "host/HostCommand.h"
#include "host/HostFramework.h"
#include "host/HostManifest.h"
#include "host/PlatformProfile.h"
#include "host/PluginLoader.h"
#include "host/ProgramEntry.h"
#include "host/ProviderHandles.h"

namespace {

using Qel::Host::HostCommand;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct HostArguments {
    std::optional<std::string> configuration;
    std::optional<std::string> platformProfile;
    std::string plugin;
    HostCommand command;
};

// The plug-in's work, in the host's calling order. The plug-in stays loaded
// until its exceptions have been reported, since they hold its code.
int RunHost(const HostArguments& arguments) {
    if (arguments.platformProfile) Qel::Host::LoadPlatformProfile(*arguments.platformProfile);
    const auto library = std::make_shared<const Qel::Host::PluginLibrary>(arguments.plugin);
    std::optional<std::string> text;
    try {
        Qel::Host::ProviderApiHandle api(library);
        const std::string manifest = Qel::Host::ReadManifest(api.Api());
        if (arguments.command.kind == HostCommand::Kind::Manifest) {
            text = manifest;
        } else {
            const std::string className = Qel::Host::ManifestProviderClass(manifest);
            const std::string configuration = arguments.configuration.value_or(
                Qel::Host::DefaultNodeConfiguration(manifest, className));
            Qel::Host::HostFramework framework(Qel::Host::NodeInstanceName(configuration, className));
            Qel::Host::ProviderRef provider = api.CreateInstance(&framework, className, configuration);
            text = Qel::Host::RunOnProvider(*provider.get(), arguments.command);
        }
    } catch (...) {
        Qel::Host::ReportCurrentException(std::cerr);
        return kExitFailure;
    }
    if (text) std::cout << *text << '\n';
    return 0;
}

// The word that a parse refused for want of a subcommand left over where the
// subcommand stands: a subcommand this program does not know. None when
// nothing but options was left over, or the parse failed otherwise.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr || !app.get_subcommands().empty()) {
        return std::nullopt;
    }
    for (const std::string& word : app.remaining()) {
        if (word.empty() || word.front() != '-') return word;
    }
    return std::nullopt;
}

// Names the unknown subcommand and lists the known ones, in the form of the
// command-line parser's own usage errors.
int ReportUnknownSubcommand(const CLI::App& app, const std::string& word) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    std::cerr << "Unknown subcommand: " << word << "\nThe subcommands are: " << names
              << "\nRun with --help for more information.\n";
    return kExitUsage;
}

}  // namespace

int Qel::Host::ProgramMain(const std::vector<std::string>& programArguments) {
    HostArguments arguments;
    HostCommand& command = arguments.command;
    std::string kindText;

    CLI::App app{"Loads a provider plug-in and runs one operation on its provider.", "qel-host"};
    app.fallthrough();
    // Options begin with dashes on every system: on Windows CLI11 would also
    // take a slash for one, and so misread a plug-in path such as /qel/a.dll.
    app.allow_windows_style_options(false);
    app.require_subcommand(1, 1);
    app.add_option("--config", arguments.configuration,
                   "Configuration text of the provider's namespace node (JSON); by default the class, the "
                   "name and the init of the manifest's first attach entry");
    if (Qel::Host::HasSimulatedPlatform()) {
        app.add_option("--platform", arguments.platformProfile, "Simulated-platform profile file to load first");
    }
    app.add_option("PLUGIN", arguments.plugin, "The plug-in's shared library")->required();

    const auto addCommand = [&](const char* name, const char* description, HostCommand::Kind kind) {
        CLI::App* sub = app.add_subcommand(name, description);
        sub->callback([&command, kind] { command.kind = kind; });
        return sub;
    };
    addCommand("manifest", "Print the provider manifest", HostCommand::Kind::Manifest);
    addCommand("data", "Print the data at PATH (GetData)", HostCommand::Kind::Data)
        ->add_option("PATH", command.path, "Dot-separated path; empty for the whole document");
    CLI::App* schema = addCommand("schema", "Print the schema of KIND (GetSchema)", HostCommand::Kind::Schema);
    schema->add_option("KIND", kindText, "DATA, EVENT, COMMAND, RESULT, INIT or a kind number")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                return Qel::Host::ParseSchemaKind(text) ? std::string()
                                                         : "not a schema kind: " + text;
            },
            "KIND"));
    schema->add_option("PATH", command.path, "Must be empty");
    addCommand("children", "Print the members at PATH with their types (GetChildren)", HostCommand::Kind::Children)
        ->add_option("PATH", command.path, "Dot-separated path");
    addCommand("properties", "Print the module properties (GetProperties)", HostCommand::Kind::Properties);
    CLI::App* exec = addCommand("exec", "Run a command (ExecuteCommand)", HostCommand::Kind::Exec);
    exec->add_option("PATH", command.path, "Dot-separated path")->required();
    exec->add_option("COMMAND_JSON", command.commandText, "The command text")->required();
    CLI::App* set = addCommand("set", "Write a value (SetValue)", HostCommand::Kind::Set);
    set->add_option("PATH", command.path, "Dot-separated path")->required();
    set->add_option("VALUE", command.value,
                    "A JSON boolean, integer or number takes that form; any other text the string form")
        ->required();
    addCommand("register", "Register for an event (RegisterForEvent)", HostCommand::Kind::Register)
        ->add_option("NAME", command.eventName, "Event name")
        ->required();

    std::vector<const char*> argv;
    for (const std::string& argument : programArguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        if (const std::optional<std::string> word = UnknownSubcommand(app, error)) {
            return ReportUnknownSubcommand(app, *word);
        }
        const int code = app.exit(error);
        return code == 0 ? 0 : kExitUsage;
    }
    if (command.kind == HostCommand::Kind::Schema) command.schemaKind = *Qel::Host::ParseSchemaKind(kindText);

    try {
        return RunHost(arguments);
    } catch (...) {
        // The plug-in could not be loaded, or the platform profile was refused.
        Qel::Host::ReportCurrentException(std::cerr);
        return kExitFailure;
    }
}
