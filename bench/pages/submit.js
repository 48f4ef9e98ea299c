// One question with eight pictures of about 2.4 MB each (PNG data URLs), sent through the command bridge as
// the quick page sends it, several times. Around each call the host resets and reads its own peak memory:
// "arm" just before, "measure" once the call has answered. The host prints what the page reports.
"use strict";

(() => {
  const handlers = window.webkit.messageHandlers;
  const control = handlers.benchControl;
  const tell = (kind, text) => control.postMessage({ kind, text: String(text) });
  const show = (text) => {
    document.getElementById("status").textContent = text;
  };

  const settings = new URLSearchParams(location.hash.slice(1));
  const whole = (name, fallback) => {
    const value = Number(settings.get(name) ?? fallback);
    if (!Number.isInteger(value) || value < 0) {
      throw new Error(`${name} must be a whole number`);
    }
    return value;
  };

  const prefix = "data:image/png;base64,";

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) {
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      table[n] = c >>> 0;
    }
    return table;
  })();
  const crc32 = (bytes, start, end) => {
    let c = 0xffffffff;
    for (let index = start; index < end; index += 1) {
      c = crcTable[(c ^ bytes[index]) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
  };

  const width = 600;
  const rowBytes = 1 + width * 3;
  const storedBlock = 65535;
  // Signature, IHDR, the IDAT chunk's frame, the zlib header and Adler-32, IEND, and the frame of the
  // tEXt chunk that pads the file to its exact size (with its keyword and separator).
  const fixedBytes = 8 + 25 + 12 + 2 + 4 + 12 + 12 + 8;
  const storedSize = (raw) => raw + 5 * Math.max(1, Math.ceil(raw / storedBlock));

  // A valid PNG of random RGB pixels, stored without compression so that its size is exact: `size` bytes.
  const png = (seed, size) => {
    let height = Math.floor((size - fixedBytes) / rowBytes);
    while (height > 0 && fixedBytes + storedSize(height * rowBytes) > size) {
      height -= 1;
    }
    if (height < 1) {
      throw new Error("the picture size is too small");
    }
    const raw = height * rowBytes;
    const padding = size - fixedBytes - storedSize(raw);
    const bytes = new Uint8Array(size);
    const view = new DataView(bytes.buffer);
    let at = 0;
    const put = (values) => {
      for (const value of values) {
        bytes[at] = value;
        at += 1;
      }
    };
    const chunk = (type, length, fill) => {
      view.setUint32(at, length);
      at += 4;
      const typeAt = at;
      put([...type].map((c) => c.charCodeAt(0)));
      fill();
      view.setUint32(at, crc32(bytes, typeAt, at));
      at += 4;
    };

    put([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    chunk("IHDR", 13, () => {
      view.setUint32(at, width);
      view.setUint32(at + 4, height);
      at += 8;
      put([8, 2, 0, 0, 0]);
    });
    chunk("tEXt", 8 + padding, () => {
      put([..."Comment"].map((c) => c.charCodeAt(0)));
      put([0]);
      bytes.fill(0x2e, at, at + padding);
      at += padding;
    });
    chunk("IDAT", 2 + storedSize(raw) + 4, () => {
      put([0x78, 0x01]);
      let state = seed >>> 0 || 1;
      let a = 1;
      let b = 0;
      let left = raw;
      let row = 0;
      while (left > 0) {
        const length = Math.min(storedBlock, left);
        left -= length;
        put([left === 0 ? 1 : 0, length & 0xff, length >> 8, ~length & 0xff, (~length >> 8) & 0xff]);
        for (let index = 0; index < length; index += 1) {
          // Each row starts with filter type 0; the pixels are xorshift noise.
          let value = 0;
          if (row !== 0) {
            state ^= state << 13;
            state ^= state >>> 17;
            state ^= state << 5;
            value = state & 0xff;
          }
          row = row + 1 === rowBytes ? 0 : row + 1;
          bytes[at] = value;
          at += 1;
          a = (a + value) % 65521;
          b = (b + a) % 65521;
        }
      }
      view.setUint32(at, ((b << 16) | a) >>> 0);
      at += 4;
    });
    chunk("IEND", 0, () => {});
    if (at !== size) {
      throw new Error(`the picture came out at ${at} bytes, not ${size}`);
    }
    return bytes;
  };

  const base64 = (bytes) => {
    let binary = "";
    for (let index = 0; index < bytes.length; index += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(index, index + 0x8000));
    }
    return btoa(binary);
  };

  const main = async () => {
    const repeats = whole("repeats", 3);
    const warmup = whole("warmup", 0);
    const count = whole("pictures", 8);
    const urlBytes = whole("picture_bytes", 2400000);
    const invoke = window.__kestmorIpc.invoke;

    // The data URL's base64 part comes in steps of four characters for three bytes.
    const fileBytes = Math.floor((urlBytes - prefix.length) / 4) * 3;
    show("making the pictures");
    const pictures = [];
    for (let index = 0; index < count; index += 1) {
      pictures.push(prefix + base64(png(index + 1, fileBytes)));
    }
    const payload = pictures.reduce((sum, picture) => sum + picture.length, 0);

    const lines = [`pictures ${count}`, `picture_bytes ${pictures[0].length}`, `payload_bytes ${payload}`];
    for (let repeat = 1 - warmup; repeat <= repeats; repeat += 1) {
      show(repeat < 1 ? "warming up" : `call ${repeat} of ${repeats}`);
      await tell("arm", "");
      await invoke("quick_submit", { text: `A question with ${count} pictures`, image: null, images: pictures });
      const figures = await tell("measure", count);
      if (!figures || figures.ok !== true) {
        throw new Error(`the host measured nothing: ${figures && figures.value}`);
      }
      if (repeat >= 1) {
        lines.push(`call ${repeat} ${figures.value}`);
      }
    }
    show("done");
    await tell("report", lines.join("\n"));
  };

  main().catch((error) => {
    show(`failed: ${error}`);
    tell("error", error && error.stack ? `${error}\n${error.stack}` : error);
  });
})();
