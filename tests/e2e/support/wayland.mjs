// Helpers for the cases that run in the sandbox's Wayland session (run-in-sandbox.sh --wayland, registered
// with `WAYLAND` in CMakeLists.txt): the program is a Wayland client of a headless sway, so windows are
// found in the compositor's tree (swaymsg), the pointer is moved and pressed through a virtual pointer
// (tools/virtual_pointer), keys come from a virtual keyboard (wtype) and screenshots from grim (harness.mjs's
// `screenshot` takes them there by itself). Coordinates are the compositor's layout, in logical pixels.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { MAIN_WINDOW_TITLE, QUICK_WINDOW_TITLE, in_wayland_session } from './harness.mjs';

const exec_file = promisify(execFile);

function require_session() {
    if (!in_wayland_session() || !process.env.SWAYSOCK) {
        throw new Error('not in the Wayland session: register the case with WAYLAND (run-in-sandbox.sh --wayland)');
    }
}

export async function swaymsg(...args) {
    require_session();
    const { stdout } = await exec_file('swaymsg', args);
    return stdout;
}

// Every application window the compositor manages, as { id, title, app_id, pid, x, y, width, height,
// visible, focused, fullscreen }; scratchpad and hidden windows have visible false.
export async function wayland_windows() {
    const tree = JSON.parse(await swaymsg('-t', 'get_tree', '--raw'));
    const found = [];
    const walk = (node) => {
        if ((node.type === 'con' || node.type === 'floating_con') && (node.app_id !== undefined || node.pid)) {
            found.push({
                id: node.id,
                title: node.name,
                app_id: node.app_id,
                pid: node.pid,
                x: node.rect.x,
                y: node.rect.y,
                width: node.rect.width,
                height: node.rect.height,
                visible: node.visible === true,
                focused: node.focused === true,
                fullscreen: node.fullscreen_mode !== 0 && node.fullscreen_mode !== undefined,
            });
        }
        for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) {
            walk(child);
        }
    };
    walk(tree);
    return found;
}

// The visible window titled exactly `title`, or undefined.
export async function visible_wayland_window(title) {
    return (await wayland_windows()).find((window) => window.visible && window.title === title);
}

export const visible_wayland_main_window = () => visible_wayland_window(MAIN_WINDOW_TITLE);
export const visible_wayland_quick_window = () => visible_wayland_window(QUICK_WINDOW_TITLE);

// The compositor's outputs as { name, x, y, width, height, scale } (logical layout).
export async function wayland_outputs() {
    return JSON.parse(await swaymsg('-t', 'get_outputs', '--raw'))
        .filter((output) => output.active)
        .map((output) => ({ name: output.name, scale: output.scale, ...output.rect }));
}

// Moves and presses the pointer, step by step: 'press', 'release' (the left button) or { x, y } (a point of
// the layout). Every step has reached the compositor when this returns.
export async function wayland_pointer(...steps) {
    require_session();
    const program = process.env.KESTMOR_VIRTUAL_POINTER;
    if (!program) {
        throw new Error('KESTMOR_VIRTUAL_POINTER is not set: the path of the virtual_pointer tool');
    }
    const outputs = await wayland_outputs();
    const left = Math.min(...outputs.map((output) => output.x));
    const top = Math.min(...outputs.map((output) => output.y));
    const right = Math.max(...outputs.map((output) => output.x + output.width));
    const bottom = Math.max(...outputs.map((output) => output.y + output.height));
    const args = [`${right - left}x${bottom - top}`];
    for (const step of steps) {
        args.push(typeof step === 'string' ? step : `move:${Math.round(step.x - left)},${Math.round(step.y - top)}`);
    }
    await exec_file(program, args);
}

export async function wayland_move_pointer(x, y) {
    await wayland_pointer({ x, y });
}

// A click of the left button where the pointer is.
export async function wayland_click() {
    await wayland_pointer('press', 'release');
}

// Drags with the left button held from one point to another, in small steps as a hand does.
export async function wayland_drag(from, to, steps = 8) {
    const path = [];
    for (let step = 1; step <= steps; ++step) {
        path.push({
            x: from.x + ((to.x - from.x) * step) / steps,
            y: from.y + ((to.y - from.y) * step) / steps,
        });
    }
    await wayland_pointer(from, 'press', ...path, 'release');
}

// Presses one key, with modifiers held, on the focused window through a virtual keyboard:
// wayland_press_key('Return'), wayland_press_key('space', ['ctrl', 'alt']).
export async function wayland_press_key(key, modifiers = []) {
    require_session();
    const args = [];
    for (const modifier of modifiers) {
        args.push('-M', modifier);
    }
    args.push('-k', key);
    for (const modifier of [...modifiers].reverse()) {
        args.push('-m', modifier);
    }
    await exec_file('wtype', args);
}

// Types `text` into the focused window.
export async function wayland_type_text(text) {
    require_session();
    await exec_file('wtype', ['-d', '20', text]);
}
