// SPDX-License-Identifier: MIT
// Mistakes in a call, caught before the library sees them, thrown as Node's
// own modules throw them: TypeError ERR_INVALID_ARG_TYPE, RangeError
// ERR_OUT_OF_RANGE.
'use strict';

function received(value) {
    if (value === null || value === undefined) return ` Received ${value}`;
    if (typeof value === 'string') return ` Received type string ('${value.slice(0, 20)}')`;
    if (typeof value === 'number') return ` Received type number (${value})`;
    return ` Received ${value.constructor?.name ?? typeof value}`;
}

function invalidType(name, expected, value) {
    const error = new TypeError(`The "${name}" argument must be ${expected}.${received(value)}`);
    error.code = 'ERR_INVALID_ARG_TYPE';
    return error;
}

function outOfRange(name, range, value) {
    const error = new RangeError(`The value of "${name}" is out of range. It must be ${range}. ` +
                                 `Received ${value}`);
    error.code = 'ERR_OUT_OF_RANGE';
    return error;
}

function checkUnit(unit) {
    if (typeof unit !== 'number') throw invalidType('unit', 'of type number', unit);
    if (unit !== 0 && unit !== 1) throw outOfRange('unit', '0 or 1', unit);
    return unit;
}

function checkPosition(position) {
    if (typeof position !== 'number') throw invalidType('position', 'of type number', position);
    if (!Number.isInteger(position) || position < 0 || position > 0xffffffff)
        throw outOfRange('position', 'an integer >= 0 and <= 4294967295', position);
    return position;
}

// The data bytes of a record: a Buffer or Uint8Array, or an Array of integers
// 0 to 255; nothing else is taken for bytes (not a number, not a string).
function dataBytes(data) {
    let bytes;
    if (data instanceof Uint8Array) {
        bytes = data;
    } else if (Array.isArray(data)) {
        data.forEach((value, i) => {
            if (typeof value !== 'number') throw invalidType(`data[${i}]`, 'of type number', value);
            if (!Number.isInteger(value) || value < 0 || value > 255)
                throw outOfRange(`data[${i}]`, 'an integer >= 0 and <= 255', value);
        });
        bytes = Uint8Array.from(data);
    } else {
        throw invalidType('data', 'an instance of Buffer, Uint8Array or Array', data);
    }
    if (bytes.length > 255)
        throw outOfRange('data.length', 'at most 255 (a record\'s count is one byte)', bytes.length);
    return bytes;
}

// The record PutData sends: count, the data bytes, and their check byte.
function buildRecord(data) {
    const bytes = dataBytes(data);
    const record = Buffer.alloc(bytes.length + 2);
    record[0] = bytes.length;
    record.set(bytes, 1);
    record[bytes.length + 1] = bytes.reduce((check, byte) => check ^ byte, bytes.length);
    return record;
}

function checkRecord(record) {
    if (!(record instanceof Uint8Array))
        throw invalidType('record', 'an instance of Buffer or Uint8Array', record);
    // The library reads count + 2 bytes: a shorter record would be read past its end.
    if (record.length < 2 || record.length !== record[0] + 2)
        throw outOfRange('record.length', `its count + 2 (${record.length ? record[0] + 2 : 2})`,
                         record.length);
    return record;
}

function replyBuffer(buffer) {
    if (buffer === undefined) return Buffer.alloc(64);
    if (typeof buffer === 'number') {
        if (!Number.isInteger(buffer) || buffer < 0 || buffer > 0xffffffff)
            throw outOfRange('buffer', 'an integer >= 0 and <= 4294967295', buffer);
        return Buffer.alloc(buffer);
    }
    if (!(buffer instanceof Uint8Array))
        throw invalidType('buffer', 'of type number or an instance of Buffer or Uint8Array', buffer);
    return buffer;
}

module.exports = { buildRecord, checkPosition, checkRecord, checkUnit, replyBuffer };
