// Walking the folder tree and ordering tags. Every walk stops on an id it has already seen, so a
// cycle in stored data can never hang the page.
import type { Folder, Tag } from '../ipc/types/store';

/** Folders directly under `parentId` (null: the top level), in list order. */
export function childFolders(folders: readonly Folder[], parentId: string | null): Folder[] {
  return folders.filter((folder) => (folder.parent_id ?? null) === parentId);
}

/** `folderId` followed by all its descendants, depth first. */
export function folderSubtreeIds(folders: readonly Folder[], folderId: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const visit = (id: string) => {
    if (seen.has(id)) return;
    seen.add(id);
    out.push(id);
    for (const child of childFolders(folders, id)) visit(child.id);
  };
  visit(folderId);
  return out;
}

/** The chain from the top level down to `folderId`; empty for null or an unknown id. */
export function folderAncestry(folders: readonly Folder[], folderId: string | null): Folder[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const chain: Folder[] = [];
  const seen = new Set<string>();
  let current = folderId === null ? undefined : byId.get(folderId);
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    chain.push(current);
    current = current.parent_id === null ? undefined : byId.get(current.parent_id);
  }
  return chain.reverse();
}

export function folderPathLabel(folders: readonly Folder[], folderId: string | null): string {
  const chain = folderAncestry(folders, folderId);
  return chain.length === 0 ? 'Root' : chain.map((folder) => folder.name).join(' → ');
}

/** True when moving `folderId` under `targetId` would make the folder its own ancestor. */
export function isInSubtree(folders: readonly Folder[], folderId: string, targetId: string | null): boolean {
  return targetId !== null && folderSubtreeIds(folders, folderId).includes(targetId);
}

/** Tags named in `tagOrder` first, in that order; then the rest by name. */
export function orderedTags(tags: readonly Tag[], tagOrder: readonly string[]): Tag[] {
  if (tagOrder.length === 0) return [...tags];
  const byId = new Map(tags.map((tag) => [tag.id, tag]));
  const placed = new Set<string>();
  const head: Tag[] = [];
  for (const id of tagOrder) {
    const tag = byId.get(id);
    if (tag && !placed.has(id)) {
      placed.add(id);
      head.push(tag);
    }
  }
  const rest = tags.filter((tag) => !placed.has(tag.id)).sort((a, b) => a.name.localeCompare(b.name));
  return [...head, ...rest];
}
