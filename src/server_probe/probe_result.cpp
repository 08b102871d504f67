/*
 * Builds a failed probe result and writes any result as ordered JSON, the shape the probe command
 * answers with.
 */
#include "server_probe/probe_result.hpp"

namespace mv::probe {

ProbeResult failed_probe(std::string normalized_url, std::string error) {
    // The defaults leave ok false and the product, version and panel name absent.
    ProbeResult result;
    result.normalized_url = std::move(normalized_url);
    result.error = std::move(error);
    return result;
}

OrderedJson to_json(const ProbeResult& result) {
    OrderedJson json = OrderedJson::object();
    json["ok"] = result.ok;
    json["normalized_url"] = result.normalized_url;
    json["product"] = text_or_null(result.product);
    json["version"] = text_or_null(result.version);
    json["panel_name"] = text_or_null(result.panel_name);
    json["error"] = text_or_null(result.error);
    return json;
}

}  // namespace mv::probe
