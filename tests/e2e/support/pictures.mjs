// Pictures that the program hands to the chat page, held against screenshots.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { environment } from './harness.mjs';

const exec_file = promisify(execFile);

// The picture of a data URL as { mime, format, width, height, rgb } (alpha dropped), read by ImageMagick;
// saved as `name` in the scratch folder.
export async function decode_picture(data_url, name) {
    const match = /^data:([^;]+);base64,(.*)$/.exec(data_url);
    assert.ok(match, 'the picture is a base64 data URL');
    const path = join(environment().dir, name);
    writeFileSync(path, Buffer.from(match[2], 'base64'));
    const { stdout: size } = await exec_file('identify', ['-format', '%w %h %m', path]);
    const [width, height, format] = size.trim().split(' ');
    const { stdout: rgb } = await exec_file('convert', [path, '-depth', '8', 'rgb:-'], {
        encoding: 'buffer',
        maxBuffer: 64 * 1024 * 1024,
    });
    return { mime: match[1], format, width: Number(width), height: Number(height), rgb };
}

// The RGB bytes of a rectangle of a screenshot.
export function cut(shot, area) {
    const rows = [];
    for (let y = area.y; y < area.y + area.height; ++y) {
        const start = (y * shot.width + area.x) * 3;
        rows.push(shot.rgb.subarray(start, start + area.width * 3));
    }
    return Buffer.concat(rows);
}

// How many colours a rectangle of a screenshot shows.
export function colour_count(shot, area) {
    const colours = new Set();
    const pixels = cut(shot, area);
    for (let offset = 0; offset < pixels.length; offset += 3) {
        colours.add(pixels.readUIntBE(offset, 3));
    }
    return colours.size;
}
