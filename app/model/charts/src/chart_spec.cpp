#include "morva/app/model/charts/chart_spec.h"

#include "support/json/document.h"

namespace morva::app::model {
namespace {

void write_spec(json::Out& out, const ChartSpec& spec) {
  out.begin_object();
  out.key("chart");
  write(out, spec.chart);
  if (spec.filter) {
    out.key("filter");
    write(out, *spec.filter);
  }
  if (spec.sourceDatabaseId) {
    out.key("source");
    out.begin_object();
    out.key("id");
    out.string(*spec.sourceDatabaseId);
    out.key("kind");
    out.string("database");
    out.end_object();
  }
  out.end_object();
}

std::optional<std::string> read_source(const json::Document& d) {
  if (!d.is_object()) return std::nullopt;
  auto kind = d.find("kind");
  if (kind == d.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "database") return std::nullopt;
  auto id = d.find("id");
  if (id == d.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace

std::string encodeChartSpecJSON(const ChartSpec& spec) {
  json::Out out;
  write_spec(out, spec);
  auto text = out.finish();
  if (!text) return "{}";
  // Re-read so that the keys of the embedded records come out sorted too.
  auto doc = json::parse(*text);
  if (!doc) return "{}";
  return support::json::to_text(*doc);
}

std::optional<ChartSpec> decodeChartSpecJSON(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  ChartSpec spec;
  if (auto s = doc->find("source"); s != doc->end()) spec.sourceDatabaseId = read_source(*s);
  if (auto f = doc->find("filter"); f != doc->end() && !f->is_null()) {
    if (auto g = readFilterGroup(*f)) spec.filter = std::move(*g);
  }
  if (auto c = doc->find("chart"); c != doc->end()) {
    if (auto config = readChartConfig(*c)) spec.chart = std::move(*config);
  }
  return spec;
}

}  // namespace morva::app::model
