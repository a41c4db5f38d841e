// Designs kept in the browser (IndexedDB) under names of the user's: saved,
// listed, opened, renamed, deleted, compared with the design on show, and
// exported and imported as parameter files, which the engine's own writer
// and reader write and read. A design is its values (key -> value text,
// one character per byte), so it comes back byte for byte.

const kDatabase = 'sylvaxis-studio';
const kStore = 'designs';

function request(operation) {
  return new Promise((resolve, reject) => {
    operation.onsuccess = () => resolve(operation.result);
    operation.onerror = () => reject(operation.error);
  });
}

function openDatabase() {
  const opening = indexedDB.open(kDatabase, 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore(kStore, { keyPath: 'name' });
  return request(opening);
}

// The store's calls, each in a transaction of its own.
function storeOf(database) {
  const store = (mode) => database.transaction(kStore, mode).objectStore(kStore);
  return {
    list: () => request(store('readonly').getAll()),
    get: (name) => request(store('readonly').get(name)),
    put: (design) => request(store('readwrite').put(design)),
    remove: (name) => request(store('readwrite').delete(name)),
    // One transaction, so that a rename never leaves both names or neither.
    rename(from, to) {
      const transaction = database.transaction(kStore, 'readwrite');
      const names = transaction.objectStore(kStore);
      const getting = names.get(from);
      getting.onsuccess = () => {
        if (!getting.result) return;
        names.put({ ...getting.result, name: to });
        names.delete(from);
      };
      return new Promise((resolve, reject) => {
        transaction.oncomplete = resolve;
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error);
      });
    },
  };
}

function button(text, title, onClick) {
  const node = document.createElement('button');
  node.type = 'button';
  node.textContent = text;
  if (title) node.title = title;
  node.addEventListener('click', onClick);
  return node;
}

// A name no design has yet: the name itself, or it with " (2)", " (3)"...
function freeName(name, taken) {
  if (!taken.has(name)) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} (${n})`)) return `${name} (${n})`;
}

// Builds the panel in `root` (index.html's #designs). The page's side:
// current() -> values; open(design); exportFile(design); read(file) -> the
// values of a parameter file or null (the page says why); compare(design);
// say(text) for the page's status.
export async function createDesigns(root, { current, open, exportFile, read, compare, say }) {
  const nameField = root.querySelector('#design-name');
  const list = root.querySelector('#design-list');
  const picker = root.querySelector('#design-file');
  let store;
  try {
    store = storeOf(await openDatabase());
  } catch (error) {
    root.querySelector('#design-save').disabled = true;
    root.querySelector('#design-import').disabled = true;
    list.replaceChildren(Object.assign(document.createElement('li'), {
      textContent: `This browser keeps no designs here: ${error?.message ?? error}`,
    }));
    return;
  }

  let names = new Set();

  async function refresh() {
    const designs = (await store.list()).sort((a, b) => a.name.localeCompare(b.name));
    names = new Set(designs.map(({ name }) => name));
    list.replaceChildren(...designs.map(row));
    if (designs.length === 0) {
      const empty = document.createElement('li');
      empty.className = 'empty';
      empty.textContent = 'No design saved yet.';
      list.append(empty);
    }
    root.dataset.count = String(designs.length);
  }

  function row(design) {
    const item = document.createElement('li');
    item.dataset.name = design.name;
    const name = document.createElement('span');
    name.className = 'design-name';
    name.textContent = design.name;
    const actions = document.createElement('span');
    actions.className = 'design-actions';
    const remove = button('Delete', `Delete ${design.name}`, async () => {
      // The first click asks; the second deletes.
      if (remove.dataset.confirm !== 'yes') {
        remove.dataset.confirm = 'yes';
        remove.textContent = 'Delete it?';
        return;
      }
      await store.remove(design.name);
      say(`Deleted the design ${design.name}.`);
      await refresh();
    });
    actions.append(
      button('Open', `Open ${design.name}`, () => {
        open(design);
        say(`Opened the design ${design.name}.`);
      }),
      button('A/B', `Show ${design.name} beside the design on show`, () => compare(design)),
      button('Rename', `Rename ${design.name}`, () => startRename(item, design)),
      button('Export', `Download ${design.name} as a parameter file`, () => exportFile(design)),
      remove,
    );
    item.append(name, actions);
    return item;
  }

  // The name becomes a field in place: Enter or OK renames, Escape leaves it.
  function startRename(item, design) {
    const field = document.createElement('input');
    field.type = 'text';
    field.value = design.name;
    field.className = 'design-rename';
    field.setAttribute('aria-label', `New name for ${design.name}`);
    const done = async () => {
      const to = field.value.trim();
      if (to === '' || to === design.name) {
        await refresh();
        return;
      }
      if (names.has(to)) {
        say(`A design is named ${to} already; ${design.name} keeps its name.`);
        field.focus();
        return;
      }
      await store.rename(design.name, to);
      say(`Renamed ${design.name} to ${to}.`);
      await refresh();
    };
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') done();
      if (event.key === 'Escape') refresh();
    });
    item.querySelector('.design-name').replaceWith(field);
    item.querySelector('.design-actions').replaceChildren(button('OK', `Rename ${design.name}`, done),
      button('Cancel', 'Keep the name', () => refresh()));
    field.focus();
    field.select();
  }

  root.querySelector('#design-save').addEventListener('click', async () => {
    const name = nameField.value.trim();
    if (name === '') {
      say('Give the design a name to save it under.');
      nameField.focus();
      return;
    }
    const replaced = names.has(name);
    await store.put({ name, values: { ...current() }, savedAt: Date.now() });
    say(replaced ? `Saved the design ${name} over the one of that name.` : `Saved the design ${name}.`);
    await refresh();
  });
  nameField.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') root.querySelector('#design-save').click();
  });

  // Each picked parameter file becomes a design named after the file.
  root.querySelector('#design-import').addEventListener('click', () => picker.click());
  picker.addEventListener('change', async () => {
    const files = [...picker.files];
    picker.value = '';
    const kept = [];
    for (const file of files) {
      const values = await read(file);
      if (!values) continue;
      const name = freeName(file.name.replace(/\.[^.]*$/, '') || file.name, names);
      await store.put({ name, values, savedAt: Date.now() });
      names.add(name);
      kept.push(name);
    }
    if (kept.length) say(`Imported ${kept.join(', ')}.`);
    await refresh();
  });

  await refresh();
}
