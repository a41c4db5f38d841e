// The mesh options panel: one control per row of sylvaxis-mesh's own option
// table (the engine's meshOptions()), so an option the tool gains appears
// here as it is. The panel keeps the options as the words the command line
// takes (--sides=12, --lod); only a value that differs from the option's
// default becomes a word, as a user would type it. A file option keeps the
// file's bytes, which the engine's run finds beside the scene under its name.

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The word of a value of a row, or null for the default.
function wordOf(row, value) {
  if (row.kind === 'flag') return value ? `--${row.name}` : null;
  if (value === undefined || value === '' || value === row.default) return null;
  return `--${row.name}=${value}`;
}

// Builds the panel into `container`. onChange() is called after every change.
export function createMeshOptions(container, table, { onChange }) {
  const values = new Map(); // name -> text, true for a set flag
  const files = new Map(); // name -> { fileName, bytes }
  const controls = new Map(); // name -> the input or select

  for (const row of table.options) {
    const line = element('div', 'mesh-option');
    line.dataset.option = row.name;
    const id = `mesh-option-${row.name}`;
    const label = element('label', 'key', `--${row.name}`);
    label.htmlFor = id;
    let input;
    let extra = null; // a control beside the input, if any
    if (row.kind === 'flag') {
      input = element('input');
      input.type = 'checkbox';
      input.addEventListener('change', () => {
        values.set(row.name, input.checked);
        onChange();
      });
    } else if (row.kind === 'choice') {
      input = element('select');
      for (const choice of row.choices) input.append(new Option(choice, choice));
      input.addEventListener('change', () => {
        values.set(row.name, input.value);
        onChange();
      });
    } else if (row.kind === 'text') {
      input = element('input');
      input.type = 'text';
      input.value = row.default;
      input.addEventListener('change', () => {
        values.set(row.name, input.value.trim());
        onChange();
      });
    } else if (row.kind === 'colour') {
      // Not given until picked: the texture line's colour stands till then,
      // and "as the scene" gives it back.
      input = element('input');
      input.type = 'color';
      input.value = '#808080';
      input.addEventListener('change', () => {
        values.set(row.name, input.value);
        onChange();
      });
      const reset = element('button', 'reset', 'as the scene');
      reset.type = 'button';
      reset.addEventListener('click', () => {
        values.delete(row.name);
        input.value = '#808080';
        onChange();
      });
      extra = reset;
    } else if (row.kind === 'file') {
      input = element('input');
      input.type = 'file';
      input.accept = row.name === 'colors' ? '.inc,text/plain' : 'image/png';
      input.addEventListener('change', async () => {
        const file = input.files[0];
        if (file) {
          // The name the word gives, as a plain file name beside the scene.
          const fileName = `${row.name}-${file.name.replace(/[^A-Za-z0-9._-]/g, '_')}`;
          files.set(row.name, { fileName, bytes: new Uint8Array(await file.arrayBuffer()) });
          values.set(row.name, fileName);
        } else {
          files.delete(row.name);
          values.delete(row.name);
        }
        onChange();
      });
    } else {
      input = element('input');
      input.type = 'number';
      if (row.min !== null && !row.minIsExclusive) input.min = row.min;
      if (row.max !== null) input.max = row.max;
      input.step = row.kind === 'whole' ? '1' : 'any';
      input.value = row.default;
      input.addEventListener('change', () => {
        values.set(row.name, input.value.trim());
        onChange();
      });
    }
    input.id = id;
    controls.set(row.name, input);
    const about = element('span', 'about', `${row.meaning} (${row.formats.map((f) => `.${f}`).join(', ')})`);
    about.id = `${id}-about`;
    input.setAttribute('aria-describedby', about.id);
    line.append(label, input, ...(extra ? [extra] : []), about);
    container.append(line);
  }

  function show() {
    for (const row of table.options) {
      const input = controls.get(row.name);
      const value = values.get(row.name);
      if (row.kind === 'flag') input.checked = value === true;
      else if (row.kind === 'colour') input.value = value ?? '#808080';
      else if (row.kind !== 'file') input.value = value ?? row.default;
    }
  }

  return {
    // The words for a run that writes `format` (an extension), in the
    // table's order: the options that are not for that format are left out.
    words(format) {
      return table.options
        .filter((row) => !format || row.formats.includes(format))
        .map((row) => wordOf(row, values.get(row.name)))
        .filter((word) => word !== null);
    },
    // The options left out of a format's run, as words.
    leftOut(format) {
      return table.options
        .filter((row) => !row.formats.includes(format))
        .map((row) => wordOf(row, values.get(row.name)))
        .filter((word) => word !== null);
    },
    // The files the words name, by name.
    inputs() {
      return Object.fromEntries([...files.values()].map(({ fileName, bytes }) => [fileName, bytes]));
    },
    // The options in the shared link: each word as a pair of the fragment
    // (--sides=12, --lod); a file stays out of it.
    fragmentPairs() {
      return table.options
        .filter((row) => row.kind !== 'file')
        .map((row) => wordOf(row, values.get(row.name)))
        .filter((word) => word !== null)
        .map((word) => word.replace(/=(.*)$/, (_, value) => `=${encodeURIComponent(value)}`));
    },
    // The options of a fragment ("#startlength=0.5&--sides=12&--lod"); the
    // files given stay.
    setFromFragment(hash) {
      for (const row of table.options) if (row.kind !== 'file') values.delete(row.name);
      for (const pair of hash.replace(/^#/, '').split('&')) {
        const match = pair.match(/^--([a-z0-9-]+)(?:=(.*))?$/);
        const row = match && table.options.find(({ name }) => name === match[1]);
        if (!row || row.kind === 'file') continue;
        let value = true;
        if (row.kind !== 'flag') {
          try {
            value = decodeURIComponent(match[2] ?? '');
          } catch {
            continue;
          }
        }
        values.set(row.name, value);
      }
      show();
    },
  };
}
