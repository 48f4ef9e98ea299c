/*
 * Builds the JavaScript that a web view runs at the start of each document, and the per-view
 * secret it carries. bridge_script copies the template and fills its markers, so the handler name,
 * drag attribute and command, piece size and placeholder mark agree with the C++ constants the
 * host checks against. In the script, invoke goes through send. A buffer argument travels as byte
 * text; JSON up to pieceChars travels as one message. Longer JSON has its long strings walked out
 * and posted first as pieces, each waiting for the host's ok, and then comes a skeleton carrying
 * the token and the string count. The host's reply settles the promise: ok with JSON text resolves
 * to its parsed value, and anything else rejects.
 */
#include "webshell/core/bridge_script.h"

#include "webshell/core/bridge_pieces.h"
#include "webshell/core/page_call.h"
#include "webshell/core/text_replace.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>
#include <string>

namespace webshell {
namespace {

// Doubled by hex encoding into the 64 digits of a secret; hex keeps the secret free of quotes and
// backslashes, since it lands inside a double-quoted string literal of the script.
constexpr std::size_t secret_bytes = 32;

// Every built-in the script uses is taken before any page script runs, so that a page that replaces one
// later cannot watch or change a call. The secret is an argument of the outer function rather than text
// inside it, and the one function handed to the page is a bound one, so no source text the page can read
// (Function.prototype.toString) holds it. Properties are only ever defined by object literals, never
// assigned, so no setter a page puts on Object.prototype sees a message.
constexpr std::string_view script_template = R"js((function (secret) {
  "use strict";
  // This document's address, taken before any page script runs: the host refuses calls of a document that
  // the view is already leaving for another origin.
  const page = String(location.href);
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
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  const orphan = Object.setPrototypeOf;
  const plainPrototype = Object.prototype;
  const cryptoObject = window.crypto;
  const randomValues = callOf(Crypto.prototype.getRandomValues);
  const Bytes = Uint8Array;
  const codeUnitAt = callOf(String.prototype.charCodeAt);
  const sliceText = callOf(String.prototype.slice);

  const isArrayBuffer = (value) => {
    try {
      bufferLength(value);
      return true;
    } catch (error) {
      return false;
    }
  };
  const errorText = (error) => Text(error && typeof error === "object" && "message" in error ? error.message : error);

  // Large strings go to the host ahead of their call, as pieces of raw text of at most this many UTF-16
  // units, and a placeholder with the call's own random token stands in the JSON where each one was.
  const pieceChars = __PIECE_CHARS__;
  const placeholderMark = "__PIECE_MARK__";
  const hexDigits = "0123456789abcdef";
  const newToken = () => {
    const bytes = new Bytes(16);
    randomValues(cryptoObject, bytes);
    let token = "";
    for (let index = 0; index < 16; index += 1) {
      token += hexDigits[bytes[index] >> 4] + hexDigits[bytes[index] & 15];
    }
    return token;
  };
  // Defined rather than assigned, with descriptors that inherit nothing, so no setter or getter a page puts
  // on a prototype takes part.
  const put = (object, key, value) => {
    defineProperty(object, key, orphan({ value, writable: true, enumerable: true, configurable: true }, null));
  };
  // A copy of the arguments in which plain objects and arrays are walked and every long string is moved to
  // `strings`; any other value stays as it is, for JSON.stringify to write as it always would.
  const takeLongStrings = (value, token, strings) => {
    if (typeof value === "string") {
      if (value.length <= pieceChars) {
        return value;
      }
      const index = strings.length;
      put(strings, index, value);
      return placeholderMark + token + ":" + index;
    }
    if (value === null || typeof value !== "object" || typeof value.toJSON === "function") {
      return value;
    }
    if (isArray(value)) {
      const copy = [];
      const length = value.length;
      for (let index = 0; index < length; index += 1) {
        put(copy, index, takeLongStrings(value[index], token, strings));
      }
      return copy;
    }
    const prototype = prototypeOf(value);
    if (prototype !== plainPrototype && prototype !== null) {
      return value;
    }
    const copy = orphan({}, null);
    const keys = keysOf(value);
    for (let index = 0; index < keys.length; index += 1) {
      put(copy, keys[index], takeLongStrings(value[keys[index]], token, strings));
    }
    return copy;
  };

  // The call's message; long strings that must go ahead of it are handed to `ahead` with the call's token.
  const message = (command, args, ahead) => {
    // Only objects can be buffers. The buffer test works by throwing for anything that is not one, and a
    // throw costs more than the rest of a call's page side, so plain values (no arguments) skip it.
    if (args !== null && typeof args === "object" && (isArrayBuffer(args) || isView(args))) {
      return { secret, page, command, bytes: bytesAsText(userDefined, args) };
    }
    const json = args === undefined ? "{}" : stringify(args);
    if (typeof json !== "string") {
      throw "the arguments cannot be sent as JSON";
    }
    // JSON this short holds no long string, so an ordinary call costs one comparison more than before.
    if (json.length <= pieceChars) {
      return { secret, page, command, json };
    }
    const token = newToken();
    const strings = [];
    const skeleton = stringify(takeLongStrings(args, token, strings));
    if (strings.length === 0) {
      return { secret, page, command, json };
    }
    ahead(token, strings);
    return { secret, page, command, skeleton, token, strings: strings.length };
  };

  // Posts every piece of the strings in turn, each once the host has taken the one before.
  const sendPieces = (token, strings, done, fail) => {
    let index = 0;
    let at = 0;
    const next = () => {
      if (index === strings.length) {
        done();
        return;
      }
      const text = strings[index];
      let end = at + pieceChars;
      if (end >= text.length) {
        end = text.length;
      } else {
        // Never between the two halves of a surrogate pair.
        const unit = codeUnitAt(text, end - 1);
        if (unit >= 0xd800 && unit <= 0xdbff) {
          end -= 1;
        }
      }
      const piece = { secret, token, piece: index, text: sliceText(text, at, end), final: end === text.length,
        length: text.length };
      if (end === text.length) {
        index += 1;
        at = 0;
      } else {
        at = end;
      }
      then(post(piece), (reply) => {
        if (reply && reply.ok === true) {
          next();
        } else {
          fail(reply && typeof reply.value === "string" ? reply.value : "the host gave no answer");
        }
      }, (error) => fail(errorText(error)));
    };
    const guarded = () => {
      try {
        next();
      } catch (error) {
        fail(errorText(error));
      }
    };
    guarded();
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
    const call = (body) => {
      try {
        then(post(body), (reply) => {
          try {
            settle(reply);
          } catch (error) {
            reject(errorText(error));
          }
        }, (error) => reject(errorText(error)));
      } catch (error) {
        reject(errorText(error));
      }
    };
    // Every read below is of a variable, never of a property a page could have put on a prototype.
    let body = null;
    let token = null;
    let strings = null;
    try {
      body = message(command, args, (callToken, longStrings) => {
        token = callToken;
        strings = longStrings;
      });
    } catch (error) {
      reject(errorText(error));
      return;
    }
    if (strings === null) {
      call(body);
    } else {
      sendPieces(token, strings, () => call(body), reject);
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
        // The return type has no error path, so the process stops here and no view ever runs with
        // a secret made without randomness.
        std::abort();
    }
    // Zero-initialised, then overwritten in full by the next call.
    std::array<std::uint8_t, secret_bytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // sodium_bin2hex writes two lower-case digits per byte plus a terminating NUL, so 32 bytes
    // need 65 characters and hex.size() is passed as that capacity.
    std::array<char, secret_bytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    // Takes exactly the 64 digits and leaves the NUL out of the string.
    return std::string(hex.data(), secret_bytes * 2);
}

// Each marker of the template is swapped for text, one marker name at a time; the caller must pass
// a hex-digit secret, because it is placed between double quotes as the argument of the outer
// function.
std::string bridge_script(std::string_view secret) {
    std::string script(script_template);
    // The script looks this name up on window.webkit.messageHandlers; when no handler of that name
    // exists, the script returns at once and defines no invoke.
    replace_all(script, "__HANDLER__", bridge_handler_name);
    // Inserted between brackets as an attribute selector for Element.closest, so a press on any
    // descendant of a marked element also counts.
    replace_all(script, "__DRAG_ATTRIBUTE__", drag_region_attribute);
    // Sent with no arguments, so its message is plain "{}" JSON, and both outcomes of its promise
    // are ignored.
    replace_all(script, "__DRAG_COMMAND__", start_dragging_command);
    // piece_chars is 256 * 1024, so the script holds the literal 262144 and compares string
    // lengths in UTF-16 units against it, the same limit the host's PieceStore assumes.
    replace_all(script, "__PIECE_CHARS__", std::to_string(piece_chars));
    // The script builds each placeholder as this mark, the 32-hex-digit token, ':' and the index,
    // matching the form piece_placeholder gives the host for fill_placeholders to find.
    replace_all(script, "__PIECE_MARK__", piece_placeholder_mark);
    // Substituted last; a hex secret holds no marker name, so no later replacement could touch it.
    replace_all(script, "__SECRET__", secret);
    // Built anew on each call from the template, so one view's secret never reaches another's
    // script.
    return script;
}

} // namespace webshell
