// Makes website pages with the real generator and opens them in Debian's Chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const tool = process.env.WEBSITE_PAGE_TOOL;
if (!tool) throw new Error('WEBSITE_PAGE_TOOL must name the website_page program');

export const artefacts = process.env.WEBSITE_ARTEFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'website-shots-'));
fs.mkdirSync(artefacts, { recursive: true });
const pagesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'website-pages-'));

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

// Opens `url` in a fresh context. `problems` collects every console error, uncaught exception,
// dialog and request that leaves the page's own file.
export async function open(browser, url, viewport = { width: 1400, height: 900 }) {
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
    await context.route((address) => address.protocol !== 'file:', async (route) => {
        problems.push('request: ' + route.request().url());
        await route.abort();
    });
    await page.goto(url);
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
