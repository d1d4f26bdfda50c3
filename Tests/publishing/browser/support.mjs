// Makes website pages with the real generator and opens them in Debian's Chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const tool = process.env.WEBSITE_PAGE_TOOL;
if (!tool) throw new Error('WEBSITE_PAGE_TOOL must name the website_page program');

export const artefacts = process.env.WEBSITE_ARTEFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'website-shots-'));
fs.mkdirSync(artefacts, { recursive: true });
const pagesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'website-pages-'));
// The pages are made afresh by every run: leave none behind.
process.on('exit', () => fs.rmSync(pagesDir, { recursive: true, force: true }));

export const fixture = (name) => path.join(here, 'fixtures', name);

// Writes the page of `tree` with the given website_page options and returns its address.
export function makePage(name, tree, options = []) {
    const out = path.join(pagesDir, name + '.html');
    execFileSync(tool, ['--tree', tree, '--out', out, '--year', '2026', '--exported-on', '17 Dec 2026, 09:00', ...options]);
    return pathToFileURL(out).href;
}

export async function launch() {
    return chromium.launch({
        executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
        args: ['--no-sandbox', '--disable-gpu'],
    });
}

// One browser for the tests of a file: started before them, closed after them.
export function browserForTests() {
    const shared = { browser: null };
    before(async () => {
        shared.browser = await launch();
    });
    after(async () => {
        await shared.browser?.close();
    });
    return shared;
}

// Opens `url` in a fresh context, waiting for `waitUntil` ("load", or "commit" for a page still
// arriving). `problems` collects every console error, uncaught exception, dialog and request
// for anything but the page itself.
export async function open(browser, url, { viewport = { width: 1400, height: 900 }, waitUntil = 'load' } = {}) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const problems = [];
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push('console error: ' + message.text());
    });
    page.on('pageerror', (error) => problems.push('uncaught: ' + error.message));
    page.on('dialog', async (dialog) => {
        problems.push('dialog: ' + dialog.message());
        await dialog.dismiss();
    });
    await context.route((address) => address.protocol !== 'file:' && address.href !== url, async (route) => {
        problems.push('request: ' + route.request().url());
        await route.abort();
    });
    await page.goto(url, { waitUntil });
    return { page, problems, close: () => context.close() };
}

// The cards of the chart: name text, position and whether they carry an expand button.
export async function cards(page) {
    return page.$$eval('#cardsLayer .person-card', (elements) => elements.map((card) => ({
        name: card.querySelector('.card-name').textContent,
        dates: card.querySelector('.card-dates').textContent,
        left: card.style.left,
        top: card.style.top,
        root: card.classList.contains('is-root'),
        expand: card.querySelector('.btn-expand-gen')?.getAttribute('title') ?? null,
    })));
}

export async function trail(page) {
    return page.$$eval('#breadcrumbs .crumb', (crumbs) =>
        crumbs.map((crumb) => (crumb.classList.contains('current') ? '[' + crumb.textContent + ']' : crumb.textContent)));
}

export async function navState(page) {
    return {
        back: await page.isEnabled('#btnBack'),
        home: await page.isEnabled('#btnHome'),
        trail: await trail(page),
    };
}

export function card(page, name) {
    return page.locator('#cardsLayer .person-card', { has: page.locator('.card-name', { hasText: name }) });
}

// Serves the page at `fileUrl` over HTTP on this machine, holding back everything from its data
// element on until release() is called: the browser meanwhile has only the viewer and the
// records in front of it.
export async function serveHeld(fileUrl) {
    const html = fs.readFileSync(new URL(fileUrl));
    const cut = html.indexOf('<script type="application/json" id="peopleData">');
    if (cut < 0) throw new Error('the page has no data element');
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    const server = http.createServer((request, response) => {
        if (request.url !== '/page.html') {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.write(html.subarray(0, cut));
        released.then(() => response.end(html.subarray(cut)));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/page.html`,
        release,
        close: () => {
            release();
            server.closeAllConnections();
            return new Promise((resolve) => server.close(resolve));
        },
    };
}

// Elements of the chart, drawer and search that no text of the page should have made, the
// number of scripts and whether a probe ran. The page's own elements: its three scripts (the
// viewer, the JSON data element after it and the script that reads that), the edges layer and
// the search icon.
export async function foreignElements(page) {
    return page.evaluate(() => {
        const scripts = [...document.scripts];
        const data = document.getElementById('peopleData');
        const own = (element) => {
            if (element.tagName === 'SCRIPT') {
                return element === scripts[0] ||
                    (element === data && scripts[1] === data && data.type === 'application/json') ||
                    (element === scripts[2] && data !== null && data.nextElementSibling === element);
            }
            return element.id === 'edgesLayer' || element.parentElement?.classList.contains('header-search');
        };
        const found = [];
        for (const element of document.querySelectorAll('img, iframe, b, i, script, svg, object, embed')) {
            if (!own(element)) found.push(element.outerHTML.slice(0, 80));
        }
        return { found, scripts: scripts.length, probe: window.__probe ?? null };
    });
}
