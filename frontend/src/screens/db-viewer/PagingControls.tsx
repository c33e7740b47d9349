// The paging end of a grid toolbar: the range shown and the total, the page size, and the
// previous and next page buttons around the page number.
import { pagingOf, PAGE_SIZES } from '../../lib/table-grid';
import { ChevronLeftIcon, ChevronRightIcon } from './viewer-icons';

export function PagingControls({
  total,
  page,
  pageSize,
  onPage,
  onPageSize,
}: {
  total: number;
  page: number;
  pageSize: number;
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
}) {
  const { pages, current, first, last } = pagingOf(total, page, pageSize);
  const sizes = PAGE_SIZES.includes(pageSize) ? PAGE_SIZES : [...PAGE_SIZES, pageSize].sort((a, b) => a - b);
  return (
    <>
      <span className="kv-results-toolbar__range" data-testid="results-range">
        {first}-{last} of {total}
      </span>
      <select
        className="kv-vselect"
        aria-label="Page size"
        value={pageSize}
        onChange={(event) => onPageSize(Number(event.target.value))}
      >
        {sizes.map((n) => (
          <option key={n} value={n}>
            {n} rows
          </option>
        ))}
      </select>
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Previous page"
        disabled={current <= 1}
        onClick={() => onPage(current - 1)}
      >
        <ChevronLeftIcon size={14} />
      </button>
      <span className="kv-results-toolbar__page" data-testid="results-page">
        {current}/{pages}
      </span>
      <button
        type="button"
        className="kv-vbtn"
        aria-label="Next page"
        disabled={current >= pages}
        onClick={() => onPage(current + 1)}
      >
        <ChevronRightIcon size={14} />
      </button>
    </>
  );
}
