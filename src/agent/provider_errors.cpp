#include "agent/provider_errors.h"

#include "knowledge/text_map.h"

std::string ProviderErrorText(std::string_view lastHttpError) {
  const std::string error(lastHttpError);
  if (error.empty()) {
    return "I could not reach the model's provider. Check the internet connection (and a VPN, if that "
           "service is blocked where you are), then try again. [[settings]]";
  }
  if (error == "http 401" || error == "http 403") {
    return "The model's provider refused the request (" + error +
           "): the API key is missing, wrong or expired. " + "Enter a valid key in Settings. [[settings]]";
  }
  if (error == "http 404") {
    return "The model was not found at its provider (" + error +
           "): that model name is not offered there. Choose " + "another model in Settings. [[settings]]";
  }
  if (error == "http 429") {
    return "The provider's usage limit is reached for now (" + error + "). Wait a minute and try " +
           "again, or check the limit of your account.";
  }
  return "The model's provider answered with an error (" + error + "). Try again in a moment; if it keeps " +
         "happening, check the provider and the model in Settings. [[settings]]";
}

std::string ShippedFailureText(const TTextMap& texts, const std::string& language, const std::string& lastHttpError,
                               bool localServer) {
  std::string subject;
  if (localServer) {
    subject = "Unreachable Server";
  } else if (lastHttpError.empty()) {
    subject = "Provider Unreachable";
  } else if (lastHttpError == "http 401" || lastHttpError == "http 403") {
    subject = "Provider Key";
  } else if (lastHttpError == "http 404") {
    subject = "Provider Model";
  } else if (lastHttpError == "http 429") {
    subject = "Provider Limit";
  } else {
    subject = "Provider Error";
  }
  return texts.GetText(language, subject, {"Error"}, {lastHttpError});
}
