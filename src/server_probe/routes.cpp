#include "server_probe/routes.hpp"

#include "server_probe/certificate_rule.hpp"
#include "server_probe/probe.hpp"

namespace mv {

void add_probe_routes(CommandTable& table, ProbeRouteContext context) {
    table.add("probe_server_url", CommandKind::Task,
              [context = std::move(context)](const shell::CommandCall& call) -> Answer {
                  Result<std::string> url = call.args().text("url");
                  if (!url) return fail(url.error());
                  Result<bool> tls_strict = context.tls_strict();
                  if (!tls_strict) return fail(tls_strict.error());
                  // The certificate rule of this run's pages, as the window
                  // that would show the panel has it.
                  return probe::to_json(probe::probe_server(*url, probe::address_check_strict(*tls_strict)));
              });
}

}  // namespace mv
