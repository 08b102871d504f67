#include "server_probe/routes.hpp"

#include "lib/config/config_store.hpp"
#include "server_probe/certificate_rule.hpp"
#include "server_probe/probe.hpp"

namespace mv {

void add_probe_routes(CommandTable& table, std::string app_identifier) {
    table.add("probe_server_url", CommandKind::Task,
              [app_identifier = std::move(app_identifier)](const shell::CommandCall& call) -> Answer {
                  Result<std::string> url = call.args().text("url");
                  if (!url) return fail(url.error());
                  Result<AppConfig> config = load_config(app_identifier);
                  if (!config) return fail(config.error());
                  // The certificate rule of this run's pages, as the window
                  // that would show the panel has it.
                  return probe::to_json(
                      probe::probe_server(*url, probe::address_check_strict(config->tls_strict)));
              });
}

}  // namespace mv
