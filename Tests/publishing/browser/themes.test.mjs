// Every theme paints the page with its own colours; one screenshot per theme is kept.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { artefacts, card, fixture, launch, makePage, open } from './support.mjs';

let browser;

before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

// Page background and accent (the root card's border) of each theme.
const themes = [
    ['Modern Dark', 'rgb(15, 23, 42)', 'rgb(56, 189, 248)'],
    ['Clean Light', 'rgb(248, 250, 252)', 'rgb(37, 99, 235)'],
    ['Vintage Parchment', 'rgb(251, 248, 241)', 'rgb(142, 88, 55)'],
    ['Emerald Forest', 'rgb(6, 40, 30)', 'rgb(16, 185, 129)'],
    ['Nordic Midnight', 'rgb(11, 15, 25)', 'rgb(6, 182, 212)'],
    ['Royal Heritage', 'rgb(26, 11, 20)', 'rgb(245, 158, 11)'],
    ['Monochrome Slate', 'rgb(24, 24, 27)', 'rgb(228, 228, 231)'],
    ['Custom Template...', 'rgb(17, 24, 39)', 'rgb(245, 158, 11)'],
];

for (const [theme, background, accent] of themes) {
    test(`theme ${theme}`, async () => {
        const url = makePage('theme-' + theme, fixture('family.gramps'), [
            '--theme', theme, '--focus', '_R', '--generations', '3',
            '--title', 'The Root Family', '--subtitle', 'Four generations', '--footer', 'Made for the family',
        ]);
        const session = await open(browser, url);
        try {
            const { page } = session;
            const colours = await page.evaluate(() => ({
                background: getComputedStyle(document.body).backgroundColor,
                accent: getComputedStyle(document.querySelector('.person-card.is-root')).borderTopColor,
            }));
            assert.deepEqual(colours, { background, accent });
            const file = (suffix) => path.join(artefacts, `theme-${theme.replace(/\W+/g, '-').replace(/-$/, '')}${suffix}.png`);
            await page.screenshot({ path: file(''), fullPage: true });
            if (theme === 'Modern Dark' || theme === 'Clean Light') {
                await card(page, 'Root Robin').click();
                await page.waitForTimeout(400);  // the drawer's slide-in
                await page.screenshot({ path: file('-drawer') });
            }
            assert.deepEqual(session.problems, []);
        } finally {
            await session.close();
        }
    });
}
