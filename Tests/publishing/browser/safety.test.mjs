// Mark-up in any text of a tree or of the export settings stays text: it adds no element and
// runs no script, wherever the page shows it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { fixture, foreignElements, launch, makePage, open } from './support.mjs';

let browser;

before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

const probe = (n) => `<img src=x onerror="window.__probe=${n};alert(${n})"></script><script>window.__probe=${n}</script>` +
    `"'><svg onload="window.__probe=${n}">&amp;\u2028`;

test('injection probes in every text field add no element and run no script', async () => {
    const url = makePage('probes', fixture('probes.gramps'), [
        '--generations', '2', '--title', 'Title ' + probe(20), '--subtitle', 'Subtitle ' + probe(21),
        '--footer', 'Footer ' + probe(22), '--analytics', "G-1');alert(23);//",
    ]);
    const session = await open(browser, url);
    const { page, problems } = session;
    try {
        assert.equal(await page.title(), 'Title ' + probe(20));
        assert.equal(await page.textContent('h1'), 'Title ' + probe(20));
        assert.match(await page.textContent('footer'), /Footer <img src=x onerror=/);

        // Every card, every drawer, every relative and every expand button of the chart.
        const cardCount = await page.locator('.person-card').count();
        assert.ok(cardCount >= 3);
        for (let index = 0; index < cardCount; index += 1) {
            const openCard = () => page.locator('.person-card').nth(index).click();
            await openCard();
            const relatives = await page.locator('#detailDrawer .rel-btn').count();
            for (let r = 0; r < relatives; r += 1) {
                if (r > 0) {
                    await page.click('#drawerClose');
                    await openCard();
                }
                await page.locator('#detailDrawer .rel-btn').nth(r).click();
            }
            await page.click('#drawerClose');
        }
        // The tooltip holds the name as plain text.
        const tooltip = await page.locator('.btn-expand-gen').first().getAttribute('title');
        assert.match(tooltip, /^Show next 2 generations from Bob <img src=x onerror=/);
        await page.locator('.btn-expand-gen').first().hover();
        await page.locator('.btn-expand-gen').first().click();

        // The search list, its attributes and its hits.
        for (const query of ['probe', '<img']) {
            await page.fill('#searchInput', query);
            const hits = await page.locator('#searchDropdown .search-item[data-handle]').count();
            for (let h = 0; h < hits; h += 1) {
                await page.fill('#searchInput', query);
                await page.locator('#searchDropdown .search-item[data-handle]').nth(h).click();
                await page.click('#drawerClose');
            }
        }
        // The handle that holds mark-up is found and opened through its data attribute.
        await page.fill('#searchInput', 'cat');
        await page.click('#searchDropdown .search-item[data-handle]');
        assert.match(await page.textContent('#dName'), /^Cat <img src=x/);
        await page.click('#drawerClose');
        await page.waitForTimeout(200);  // let any smuggled onerror handler fire

        assert.deepEqual(await foreignElements(page), { found: [], scripts: 3, probe: null });
        // The data element holds one text and nothing else, and every record came through it.
        const data = await page.evaluate(() => {
            const element = document.getElementById('peopleData');
            return {
                nodes: [...element.childNodes].map((node) => node.nodeName),
                handles: JSON.parse(element.textContent).map((record) => record.handle),
                read: PEOPLE.map((record) => record.handle),
            };
        });
        assert.deepEqual(data.nodes, ['#text']);
        assert.equal(data.handles.length, 5);
        assert.deepEqual(data.read, data.handles);
        assert.deepEqual(problems, []);
    } finally {
        await session.close();
    }
});
