/*
 * Builds the JSON body for an embeddings endpoint, POSTs it, and turns the reply into a
 * unit-length float vector. RequestEmbedding forms its body with EmbeddingsBody and calls
 * NormaliseVector as its last step, so a caller gets either a normalised vector or an error text
 * that names the address.
 */
#include "knowledge/embeddings.h"

#include <cmath>

#include "base/http_client.h"
#include "base/json.h"

namespace {

// Connecting may take at most 4 s, while reading the whole reply may take up to 30 s.
constexpr int kConnectTimeoutMs = 4000;
constexpr int kReadTimeoutMs = 30000;

}  // namespace

std::string EmbeddingsBody(const std::string& model, const std::string& input) {
  Json body = Json::MakeObject();
  body["model"] = model;
  body["input"] = input;
  return body.Dump();
}

bool NormaliseVector(TSingleArray& v) {
  double sum = 0;
  // Squares are summed in double, so a component near FLT_MAX does not overflow the sum.
  for (const float x : v) sum += static_cast<double>(x) * x;
  // !(sum > 0) also rejects NaN, since every comparison with NaN is false; isfinite rejects an
  // infinite sum.
  if (!(sum > 0) || !std::isfinite(sum)) return false;
  const float scale = static_cast<float>(1.0 / std::sqrt(sum));
  for (float& x : v) x *= scale;
  return true;
}

Result<TSingleArray> RequestEmbedding(const std::string& address, const std::string& model, const std::string& input,
                                      const HttpHeaders& headers) {
  HttpRequest request;
  request.method = "POST";
  request.url = address;
  request.headers = {{"Content-Type", "application/json"}};
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.body = EmbeddingsBody(model, input);
  request.connect_timeout_ms = kConnectTimeoutMs;
  request.read_timeout_ms = kReadTimeoutMs;
  auto response = HttpSend(request);
  if (!response) return MakeError("embedding at " + address + ": " + response.error());
  if (response->status != 200) return MakeError("embedding at " + address + ": status " + std::to_string(response->status));
  auto reply = Json::Parse(response->body);
  if (!reply) return MakeError("embedding at " + address + ": the reply is not JSON");
  // Only the first element of "data" is read.
  const Json& embedding = (*reply)["data"].At(0)["embedding"];
  if (!embedding.IsArray()) return MakeError("embedding at " + address + ": the reply has no data[0].embedding array");
  TSingleArray v;
  v.reserve(embedding.size());
  for (const Json& x : embedding.GetItems()) {
    if (!x.IsNumber()) return MakeError("embedding at " + address + ": a component is not a number");
    // Each number is narrowed to float, so 0.1 becomes the nearest float, 0.100000001.
    v.push_back(static_cast<float>(x.AsDouble()));
  }
  if (!NormaliseVector(v)) return MakeError("embedding at " + address + ": the vector has no length");
  return v;
}
