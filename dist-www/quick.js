"use strict";

// The quick-ask window: one question with up to 8 pictures, handed to the host, which passes it to the chat.
(() => {
  const MAX_PICTURES = 8;
  const MAX_FILE_BYTES = 15 * 1024 * 1024;

  const TEXTS = {
    de: {
      placeholder: "Fragen Sie Kestmor …",
      send: "Senden",
      screen: "Bildschirm",
      another_screenshot: "Weiterer Screenshot",
      pictures: "Bilder",
      keys: "Enter senden, Esc schließen",
      too_large: "Bild zu groß (max. 15 MB)",
      remove: "Bild entfernen",
      limit: "Höchstens 8 Bilder",
    },
    en: {
      placeholder: "Ask Kestmor…",
      send: "Send",
      screen: "Screen",
      another_screenshot: "Another screenshot",
      pictures: "Pictures",
      keys: "Enter to send, Esc to close",
      too_large: "Picture too large (max 15 MB)",
      remove: "Remove picture",
      limit: "At most 8 pictures",
    },
  };

  // Outside the app there is no bridge: the page then only shows its texts.
  const bridge = window.__kestmorIpc;
  const has_bridge = Boolean(bridge && typeof bridge.invoke === "function");
  // A bridge that throws instead of rejecting fails the same way as one that rejects.
  const call = (command, args = {}) => new Promise((resolve) => resolve(bridge.invoke(command, args)));
  const ignore = () => {};

  const field = document.getElementById("q");
  const keys = document.getElementById("keys");
  const shot = document.getElementById("shot");
  const shot_text = document.getElementById("shotText");
  const pick = document.getElementById("pick");
  const pick_text = document.getElementById("pickText");
  const file_input = document.getElementById("file");
  const thumbs = document.getElementById("thumbs");
  const note = document.getElementById("note");
  const send = document.getElementById("send");

  let pictures = [];
  // A dash or the end must follow "de": "de_DE" and "deu" are not German, "DE-ch" is.
  let language = /^de\b/i.test(navigator.language || "") ? "de" : "en";
  let texts = TEXTS[language];

  const can_send = () => field.value.trim() !== "" || pictures.length > 0;
  const update_send = () => {
    send.disabled = !can_send();
  };

  function thumbnail(picture, index) {
    const tile = document.createElement("div");
    tile.className = "thumb";
    const image = document.createElement("img");
    image.alt = "";
    image.src = picture;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.textContent = "\u2715";
    remove.setAttribute("aria-label", texts.remove);
    remove.addEventListener("click", () => {
      pictures.splice(index, 1);
      render_thumbnails();
      field.focus();
    });
    tile.append(image, remove);
    return tile;
  }

  function render_thumbnails() {
    thumbs.replaceChildren(...pictures.map(thumbnail));
    thumbs.hidden = pictures.length === 0;
    shot_text.textContent = pictures.length > 0 ? texts.another_screenshot : texts.screen;
    update_send();
  }

  function apply_texts() {
    texts = TEXTS[language];
    document.documentElement.lang = language;
    field.placeholder = texts.placeholder;
    send.textContent = texts.send;
    shot_text.textContent = texts.screen;
    pick_text.textContent = texts.pictures;
    render_thumbnails();
  }

  function add_picture(picture) {
    if (pictures.length >= MAX_PICTURES) {
      note.textContent = texts.limit;
      return;
    }
    pictures.push(picture);
    note.textContent = "";
    render_thumbnails();
  }

  const read_as_data_url = (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.addEventListener("load", () => resolve(reader.result));
      reader.addEventListener("error", () => reject(reader.error));
      reader.readAsDataURL(file);
    });

  // Files are taken one after another, so that pictures chosen or dropped together keep their order and a
  // note about one file is not wiped out by an earlier file that finished reading later.
  let reading = Promise.resolve();

  function add_file(file) {
    if (!file.type.startsWith("image/")) return;
    reading = reading.then(() => {
      if (file.size > MAX_FILE_BYTES) {
        note.textContent = texts.too_large;
        return;
      }
      return read_as_data_url(file).then(add_picture, ignore);
    });
  }

  function take_shots() {
    if (!has_bridge) return;
    call("capture_take").then((shots) => {
      if (!Array.isArray(shots)) return;
      for (const picture of shots) {
        if (typeof picture === "string") add_picture(picture);
      }
    }, ignore);
  }

  function send_question() {
    if (!can_send() || !has_bridge) return;
    call("quick_submit", { text: field.value, image: null, images: pictures.slice() }).then(() => {
      field.value = "";
      pictures = [];
      render_thumbnails();
    }, ignore);
  }

  field.addEventListener("input", update_send);
  field.addEventListener("keydown", (event) => {
    // WebKit reports the Enter that ends a composition with key code 229 and isComposing already false.
    if (event.key !== "Enter" || event.shiftKey || event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    send_question();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && has_bridge) call("quick_close").catch(ignore);
  });

  field.addEventListener("paste", (event) => {
    const files = [...(event.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    event.preventDefault();
    files.forEach(add_file);
  });
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    [...(event.dataTransfer?.files ?? [])].forEach(add_file);
  });

  send.addEventListener("click", send_question);
  shot.addEventListener("click", () => {
    if (has_bridge) call("capture_begin").catch(ignore);
  });
  pick.addEventListener("click", () => file_input.click());
  file_input.addEventListener("change", () => {
    const chosen = [...file_input.files];
    chosen.forEach(add_file);
    // Cleared so that choosing the same file again still reports a change.
    file_input.value = "";
  });

  apply_texts();
  field.focus();

  if (has_bridge) {
    call("quick_info").then((info) => {
      if (info?.german === true) language = "de";
      apply_texts();
      shot.hidden = info?.capture !== true;
      // A shortcut that the desktop refused is not named: it would do nothing.
      keys.textContent = info?.shortcut ? `${info.shortcut}  \u00b7  ${texts.keys}` : texts.keys;
    }, ignore);
  }

  // Called by the host each time it shows the window.
  window.__quickShown = () => {
    field.focus();
    field.select();
    take_shots();
  };
  // Shots also arrive when the window comes back some other way.
  window.addEventListener("focus", take_shots);
})();
