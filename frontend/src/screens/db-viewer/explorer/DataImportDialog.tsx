// Loading a CSV or JSON file into a table: choose the file, map its columns, preview 100 rows and
// stage one bulk insert. Nothing reaches the database until the queue is committed.
import { useEffect, useState } from 'react';
import { Button } from '../../../components/Button';
import { ModalDialog } from '../../../components/ModalDialog';
import { errorText, fileSize, getTableData, openFilePicker, readTextFile } from '../../../ipc';
import type { JsonValue } from '../../../ipc';
import {
  IMPORT_MAX_BYTES,
  IMPORT_MAX_ROWS,
  initialMapping,
  parseImportText,
  PREVIEW_ROWS,
  rowLimitText,
  SKIP_COLUMN,
  stagedImport,
  type ParsedImport,
} from '../../../lib/data-import';

export interface StagedImport {
  type: 'bulk_insert';
  schema: string;
  table: string;
  columns: string[];
  rows: JsonValue[][];
  description: string;
}

export interface DataImportDialogProps {
  open: boolean;
  connectionId: string | null;
  schema: string;
  table: string;
  /** The table's column names as the explorer knows them; looked up when none are known. */
  columns: readonly string[];
  onStage: (change: StagedImport) => void;
  onClose: () => void;
}

export function DataImportDialog({
  open,
  connectionId,
  schema,
  table,
  columns,
  onStage,
  onClose,
}: DataImportDialogProps) {
  const [parsed, setParsed] = useState<ParsedImport | null>(null);
  const [mapping, setMapping] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [looked, setLooked] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);
  const tableColumns = columns.length > 0 ? columns : (looked ?? []);
  // The file is mapped against the table's columns when it is read, so it waits for them.
  const columnsKnown = columns.length > 0 || looked !== null;

  // The explorer knows a table's columns only once its row was expanded; the mapping needs them.
  useEffect(() => {
    if (!open || columns.length > 0 || looked !== null || !connectionId) return;
    let live = true;
    getTableData(connectionId, schema, table, 1, 0, [], []).then(
      (page) => live && setLooked(page.columns.map((c) => c.name)),
      () => live && setLooked([]),
    );
    return () => {
      live = false;
    };
  }, [open, columns.length, looked, connectionId, schema, table]);

  const choose = async () => {
    let picked: string | string[] | null;
    try {
      picked = await openFilePicker({ multiple: false, filters: [{ name: 'Data', extensions: ['csv', 'json'] }] });
    } catch (reason) {
      setError(errorText(reason));
      return;
    }
    if (picked === null || Array.isArray(picked)) return;
    setBusy(true);
    try {
      if ((await fileSize(picked)) > IMPORT_MAX_BYTES) throw new Error('File exceeds 100 MB limit');
      // Read only up to the limit, and refuse bytes that are not UTF-8 rather than guess at them.
      const file = parseImportText(await readTextFile(picked, { maxBytes: IMPORT_MAX_BYTES, strictUtf8: true }));
      if (file.rows.length > IMPORT_MAX_ROWS) throw new Error(rowLimitText(file.rows.length));
      setParsed(file);
      setMapping(initialMapping(file.headers, tableColumns));
      setError(null);
    } catch (reason) {
      // The last good preview stays.
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const staged = parsed ? stagedImport(parsed, mapping) : null;
  const stage = () => {
    if (!parsed || !staged || staged.columns.length === 0) return;
    const { columns: cols, rows } = staged;
    onStage({
      type: 'bulk_insert',
      schema,
      table,
      columns: cols,
      rows,
      description: `Import ${parsed.rows.length.toLocaleString()} rows into ${schema}.${table}`,
    });
  };

  return (
    <ModalDialog
      open={open}
      onClose={onClose}
      title={`Import into ${schema}.${table}`}
      className="kv-import"
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!staged || staged.columns.length === 0} onClick={stage}>
            Stage import
          </Button>
        </>
      }
    >
      <div className="kv-import__choose">
        <Button variant="secondary" disabled={busy || !columnsKnown} onClick={() => void choose()}>
          Choose file
        </Button>
        <span className="kv-muted">CSV or JSON, up to 100 MB / 100,000 rows</span>
      </div>
      {error !== null && (
        <div className="kv-import__error" role="alert">
          {error}
        </div>
      )}
      {parsed && (
        <>
          <p className="kv-import__summary">
            Preview ({parsed.rows.length.toLocaleString()} rows × {parsed.headers.length} columns)
          </p>
          <ul className="kv-import__mapping" aria-label="Column mapping">
            {parsed.headers.map((h, i) => (
              <li key={i}>
                <span className="kv-import__header" title={h}>
                  {h}
                </span>
                →
                <select
                  className="kv-vselect"
                  aria-label={`Map ${h}`}
                  value={mapping[h] ?? SKIP_COLUMN}
                  onChange={(event) => setMapping({ ...mapping, [h]: event.target.value })}
                >
                  <option value={SKIP_COLUMN}>{SKIP_COLUMN}</option>
                  {tableColumns.map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </li>
            ))}
          </ul>
          <div className="kv-import__preview">
            <table aria-label="Import preview">
              <thead>
                <tr>
                  {parsed.headers.map((h, i) => (
                    <th key={i}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {parsed.rows.slice(0, PREVIEW_ROWS).map((r, ri) => (
                  <tr key={ri}>
                    {r.map((v, ci) => (
                      <td key={ci}>{v === '' ? <i className="kv-import__null">null</i> : v}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </ModalDialog>
  );
}
