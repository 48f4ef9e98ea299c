#include "webshell/core/bridge_script.h"

#include "webshell/core/page_call.h"
#include "webshell/core/text_replace.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>

namespace webshell {
namespace {

constexpr std::size_t secret_bytes = 32;

// Every built-in the script uses is taken before any page script runs, so that a page that replaces one
// later cannot watch or change a call. The secret is an argument of the outer function rather than text
// inside it, and the one function handed to the page is a bound one, so no source text the page can read
// (Function.prototype.toString) holds it. Properties are only ever defined by object literals, never
// assigned, so no setter a page puts on Object.prototype sees a message.
constexpr std::string_view script_template = R"js((function (secret) {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.__HANDLER__;
  if (!channel) {
    return;
  }
  const post = channel.postMessage.bind(channel);
  const callOf = (method) => Function.prototype.call.bind(method);
  const then = callOf(Promise.prototype.then);
  const closest = callOf(Element.prototype.closest);
  const listen = callOf(EventTarget.prototype.addEventListener);
  const bufferLength = callOf(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get);
  const isView = ArrayBuffer.isView;
  // Script messages lose binary data on their way to the host; text in this encoding carries every byte.
  const userDefined = new TextDecoder("x-user-defined");
  const bytesAsText = callOf(TextDecoder.prototype.decode);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseOf = Promise;
  const Text = String;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;

  const isArrayBuffer = (value) => {
    try {
      bufferLength(value);
      return true;
    } catch (error) {
      return false;
    }
  };
  const errorText = (error) => Text(error && typeof error === "object" && "message" in error ? error.message : error);

  const message = (command, args) => {
    // Only objects can be buffers. The buffer test works by throwing for anything that is not one, and a
    // throw costs more than the rest of a call's page side, so plain values (no arguments) skip it.
    if (args !== null && typeof args === "object" && (isArrayBuffer(args) || isView(args))) {
      return { secret, command, bytes: bytesAsText(userDefined, args) };
    }
    const json = args === undefined ? "{}" : stringify(args);
    if (typeof json !== "string") {
      throw "the arguments cannot be sent as JSON";
    }
    return { secret, command, json };
  };

  const send = (command, args) => new PromiseOf((resolve, reject) => {
    if (typeof command !== "string") {
      reject("the command name must be a string");
      return;
    }
    const settle = (reply) => {
      if (!reply || typeof reply.value !== "string") {
        reject("the host gave no answer");
      } else if (reply.ok === true) {
        resolve(parse(reply.value));
      } else {
        reject(reply.value);
      }
    };
    try {
      then(post(message(command, args)), (reply) => {
        try {
          settle(reply);
        } catch (error) {
          reject(errorText(error));
        }
      }, (error) => reject(errorText(error)));
    } catch (error) {
      reject(errorText(error));
    }
  });

  const ignore = () => {};
  listen(window, "mousedown", (event) => {
    if (event.button !== 0) {
      return;
    }
    let region = null;
    try {
      region = closest(event.target, "[__DRAG_ATTRIBUTE__]");
    } catch (error) {
      return;
    }
    if (region !== null) {
      then(send("__DRAG_COMMAND__", undefined), ignore, ignore);
    }
  }, true);

  const invoke = (command, args) => send(command, args);
  defineProperty(window, "__kestmorIpc", {
    value: freeze({ invoke: invoke.bind(null) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})("__SECRET__");
)js";

} // namespace

std::string make_bridge_secret() {
    // randombytes_buf is safe from several threads only once libsodium is initialised; without a source of
    // randomness no secret can be made at all.
    if (sodium_init() < 0) {
        std::abort();
    }
    std::array<std::uint8_t, secret_bytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, secret_bytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data(), secret_bytes * 2);
}

std::string bridge_script(std::string_view secret) {
    std::string script(script_template);
    replace_all(script, "__HANDLER__", bridge_handler_name);
    replace_all(script, "__DRAG_ATTRIBUTE__", drag_region_attribute);
    replace_all(script, "__DRAG_COMMAND__", start_dragging_command);
    replace_all(script, "__SECRET__", secret);
    return script;
}

} // namespace webshell
