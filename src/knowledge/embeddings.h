// One request to an OpenAI-compatible embeddings endpoint (the local embedder
// server's "/v1/embeddings" or an online one): the text's vector, scaled to
// unit length. Blocking; whichever thread runs the knowledge step.
#pragma once

#include <string>

#include "base/http_client.h"
#include "base/result.h"
#include "knowledge/rag_types.h"

// The JSON body {"model": model, "input": input}, keys in this order.
std::string EmbeddingsBody(const std::string& model, const std::string& input);

// POSTs the body with `headers` added (the key as the endpoint wants it; never
// part of an error text); only status 200 with "data[0].embedding" an array
// of numbers counts. An all-zero vector is a failure, never a direction.
Result<TSingleArray> RequestEmbedding(const std::string& address, const std::string& model, const std::string& input,
                                      const HttpHeaders& headers = {});

// Scales `v` to unit length; false when its length is 0 or not finite.
bool NormaliseVector(TSingleArray& v);
